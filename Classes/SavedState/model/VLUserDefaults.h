#pragma once

#include "Reactive/Property.h"
#include "UserDefaults.h"

#include <QString>
#include <QVariantMap>

#include <memory>

// The application's preferences as typed properties. Each property is bound both ways to one key of
// a preferences store: it starts with the key's value (or, while the key has none or holds a value
// of another type, the property's absent-key value), setting it writes the key, and a later change
// of the key reaches it, on the thread that made the change. Every other part of the program reads
// and changes these settings through this object, never through the keys.
//
// Getters and setters may be called from any thread; each property can be followed through its
// Property (values, changes, bindings).
class VLUserDefaults {
public:
    // The one shared object, bound to the standard store, made on first use and kept for the run.
    static std::shared_ptr<VLUserDefaults> sharedDefaults();

    // Binds the properties to the store, in the order of the keys below. The program uses
    // sharedDefaults(); tests bind their own stores.
    explicit VLUserDefaults(std::shared_ptr<UserDefaults> store);
    ~VLUserDefaults();
    VLUserDefaults(const VLUserDefaults &) = delete;
    VLUserDefaults &operator=(const VLUserDefaults &) = delete;

    // The default values of the program's preferences, from its resources; empty when the resource
    // cannot be read.
    static QVariantMap defaultPreferences();
    // Registers the default values with the standard store once per process, before anything reads
    // it. A run with throwaway preferences keeps its in-memory store empty, so that every property
    // starts at its absent-key value there.
    static void registerDefaultPreferences();

    // The folder new repositories are created and cloned in; it may begin with "~" and need not
    // exist. Absent: the home folder's "Vantrel".
    QString defaultLocalPath() const;
    void setDefaultLocalPath(const QString &path);
    const rx::Property<QString> &defaultLocalPathProperty() const;

    // Whether the welcome flow has been completed. Absent: false.
    bool hasCompletedSetup() const;
    void setHasCompletedSetup(bool completed);
    const rx::Property<bool> &hasCompletedSetupProperty() const;

    // Whether the command-line tools of the earlier edition were installed. Absent: false.
    bool hasInstalledGitKey() const;
    void setHasInstalledGitKey(bool installed);
    const rx::Property<bool> &hasInstalledGitKeyProperty() const;

    // The folder path of the repository the main window showed last; null for none. Absent: null.
    QString lastOpenedRepository() const;
    void setLastOpenedRepository(const QString &path);
    const rx::Property<QString> &lastOpenedRepositoryProperty() const;

    // Whether open windows are restored at the next launch. Absent: true.
    bool rememberOpenRepositoryWindowsUponQuit() const;
    void setRememberOpenRepositoryWindowsUponQuit(bool remember);
    const rx::Property<bool> &rememberOpenRepositoryWindowsUponQuitProperty() const;

    // Whether a repository no window shows opens in a new window. Absent: false.
    bool openRepositoriesInNewWindows() const;
    void setOpenRepositoriesInNewWindows(bool newWindows);
    const rx::Property<bool> &openRepositoriesInNewWindowsProperty() const;

    // Whether usage statistics are sent. Absent: true.
    bool automaticallySendUsageData() const;
    void setAutomaticallySendUsageData(bool send);
    const rx::Property<bool> &automaticallySendUsageDataProperty() const;

    // Whether a commit is followed by a sync. Absent: false.
    bool commitAndSync() const;
    void setCommitAndSync(bool commitAndSync);
    const rx::Property<bool> &commitAndSyncProperty() const;

    // Whether the program has launched before and added the tutorial repository. Absent: false.
    bool hasLaunchedDesktop() const;
    void setHasLaunchedDesktop(bool launched);
    const rx::Property<bool> &hasLaunchedDesktopProperty() const;

    // The terminal program "Open in Terminal" starts; empty for the desktop's. Absent: empty.
    QString terminalApplication() const;
    void setTerminalApplication(const QString &program);
    const rx::Property<QString> &terminalApplicationProperty() const;

private:
    struct State;
    const std::shared_ptr<UserDefaults> store;
    const std::shared_ptr<State> state;
    rx::CompoundDisposable bindings;
};

// The keys of the properties above, in the store.
extern const QString VantrelAppDelegateDefaultLocalPathKey;    // "VantrelAppDelegateDefaultLocalPathKey"
extern const QString VantrelAppDelegateHasCompletedSetupKey;   // "VantrelAppDelegateHasCompletedSetupKey"
extern const QString VantrelAppDelegateHasInstalledGitKey;     // "VantrelAppDelegateHasInstalledGitKey"
extern const QString VantrelAppDelegateLastRepoOpenKey;        // "VantrelAppDelegateLastRepoOpenKey"
extern const QString VLRememberOpenRepositoryWindowsUponQuit;  // "VLRememberOpenRepositoryWindowsUponQuit"
extern const QString VLOpenRepositoriesInNewWindows;           // "VLOpenRepositoriesInNewWindows"
extern const QString VLAutomaticallySendUsageDataToVantrel;    // "VLAutomaticallySendUsageDataToVantrel"
extern const QString VLCommitAndSyncEnabledKey;                // "commitAndSyncEnabled"
extern const QString VLHasLaunchedDesktop;                     // "VLHasLaunchedDesktop"
extern const QString VLTerminalApplicationKey;                 // "TerminalApplication"
