#pragma once

#include "Error.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "RepositoryList/VLRepositoryListItem.h"
#include "SavedState/VLUsageCounts.h"
#include "ViewModel.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class VLCloningRepositoriesManager;
class VLUsageTracker;

extern const QString VLRepositoryListItemViewModelErrorDomain;  // "VLRepositoryListItemViewModelErrorDomain"

// What a sidebar row shows as the repository's name: the name, and the owner in front of it
// ("owner/name") only where names collide. The view colours the two parts by the selected flag.
struct VLRepositoryListDisplayName {
    QString owner;  // empty when no owner is shown
    QString name;
    bool selected = false;

    // The text as shown: "owner/name", or the name alone.
    QString plainText() const { return owner.isEmpty() ? name : owner + QLatin1Char('/') + name; }
    bool operator==(const VLRepositoryListDisplayName &other) const
    {
        return owner == other.owner && name == other.name && selected == other.selected;
    }
    bool operator!=(const VLRepositoryListDisplayName &other) const { return !(*this == other); }
};

// The sidebar entry of one tracked repository: its name with the owner where names collide, its
// icon (local, hosted, private, fork or missing), whether it is being cloned or synced, and the
// three open actions (terminal, file manager, external editor), each enabled while the folder is
// there.
//
// Entries are found again by repository: two entries of the same repository are equal, so the
// selection survives the list's rebuilds. Made and read on the main thread; what the repository
// and the clone runner announce on other threads reaches the properties there.
class VLRepositoryListItemViewModel : public rx::ViewModel,
                                      public VLRepositoryListItem,
                                      public std::enable_shared_from_this<VLRepositoryListItemViewModel> {
    struct Private {};

public:
    // What the open actions ask of the desktop. Each answers whether the request was accepted.
    struct Environment {
        std::function<bool(const QString &path)> openInTerminal;
        std::function<bool(const QUrl &folderURL)> openInFileManager;
        std::function<bool(const QString &path)> openInEditor;
        std::function<bool(const QUrl &webURL)> openWebPage;
    };
    // The terminal from the preference "TerminalApplication", else $TERMINAL, else
    // x-terminal-emulator, started in the folder; the desktop's file manager; the editor "orbix"
    // from the PATH; the desktop's browser.
    static Environment standardEnvironment();
    // The editor's web site, offered when the editor is not installed.
    static QUrl editorWebsiteURL();

    // The repository and the usage tracker are required.
    static VLRepositoryListItemViewModelPtr
    create(const VLRepositoryPtr &repository,
           const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
           const std::shared_ptr<VLUsageTracker> &usageTracker, bool showOwner,
           Environment environment = standardEnvironment());
    VLRepositoryListItemViewModel(Private, const VLRepositoryPtr &repository,
                                  const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
                                  const std::shared_ptr<VLUsageTracker> &usageTracker, bool showOwner,
                                  Environment environment);
    ~VLRepositoryListItemViewModel() override;

    const VLRepositoryPtr &repository() const { return shownRepository; }
    const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager() const { return cloningManager; }
    const std::shared_ptr<VLUsageTracker> &usageTracker() const { return tracker; }
    bool showsOwner() const { return showOwner; }

    // The name of the sidebar image ("<VLRepositoryListItemViewModel>-repo" and so on).
    const rx::ReadOnlyProperty<QString> &icon() const { return iconProperty; }
    const rx::ReadOnlyProperty<VLRepositoryListDisplayName> &displayName() const { return displayNameProperty; }
    // Set by the sidebar cell while its row is drawn selected.
    const rx::Property<bool> &selected() const { return selectedProperty; }
    bool isSelected() const { return selectedProperty.get(); }
    const rx::ReadOnlyProperty<bool> &cloningOrSyncing() const { return cloningOrSyncingProperty; }
    // Whether the folder is present: the latest answer first, then the changes (on the main thread).
    rx::Signal<bool> repositoryExists() const { return existsSignal; }

    // Execute with no input. Terminal and editor send the folder's path.
    const rx::Command<rx::Unit, QString> &openInTerminalCommand();
    const rx::Command<rx::Unit, QString> &openInFinderCommand();
    const rx::Command<rx::Unit, QString> &openInOrbixCommand();

    std::optional<QList<VLRepositoryListItemViewModelPtr>> children() const override { return std::nullopt; }
    VLRepositoryListItemViewModelPtr selectionObject() const override
    {
        return std::const_pointer_cast<VLRepositoryListItemViewModel>(shared_from_this());
    }

    // Equal when the repositories are equal.
    bool isEqual(const VLRepositoryListItemViewModel &other) const;
    size_t hash() const;

    // The sidebar's order of two entries: by name ignoring case, then by owner ignoring case when
    // both show one. Answers -1, 0 or 1.
    static int caseInsensitiveCompare(const VLRepositoryListItemViewModel &a, const VLRepositoryListItemViewModel &b);
    // A strict weak order for sorting that refines caseInsensitiveCompare: entries it calls the
    // same are ordered by their owner (none first), then by the exact texts, then by folder path.
    static bool sortsBefore(const VLRepositoryListItemViewModel &a, const VLRepositoryListItemViewModel &b);

    static VLRepositoryListDisplayName displayNameWithOwner(const QString &name, const QString &owner, bool selected);
    // The image name for the state: missing (unless cloning or syncing), fork, private, repo, local.
    static QString iconName(bool missing, bool cloningOrSyncing, const APIRepositoryPtr &hosted);

private:
    void setUp();
    rx::Command<rx::Unit, QString> makeOpenCommand(VLUsageCounts::Counter counter,
                                                   std::function<rx::Signal<QString>(const VLRepositoryPtr &)> action);

    const VLRepositoryPtr shownRepository;
    const std::shared_ptr<VLCloningRepositoriesManager> cloningManager;
    const std::shared_ptr<VLUsageTracker> tracker;
    const bool showOwner;
    const Environment world;

    rx::Property<QString> iconProperty;
    rx::Property<VLRepositoryListDisplayName> displayNameProperty;
    rx::Property<bool> selectedProperty{false};
    rx::Property<bool> cloningOrSyncingProperty{false};
    rx::Signal<bool> existsSignal;
    std::optional<rx::Command<rx::Unit, QString>> terminalCommand;
    std::optional<rx::Command<rx::Unit, QString>> finderCommand;
    std::optional<rx::Command<rx::Unit, QString>> editorCommand;
    rx::CompoundDisposable lifetime;
};
