#pragma once

#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The text of the "(pattern)" row the sheet adds to the Git LFS list.
extern const QString VLRepositorySettingsViewModelPlaceholderPath;  // "*.jpg"

// The caption of the remote tab: "Primary remote repository", then " (name)" in the secondary
// style when the remote has a name.
struct VLRepositorySettingsLabel {
    QString primary;
    QString secondary;

    QString text() const { return primary + secondary; }
    bool operator==(const VLRepositorySettingsLabel &other) const
    {
        return primary == other.primary && secondary == other.secondary;
    }
};

// The repository settings sheet's model: the primary remote's URL, the ignore file's text and the
// Git LFS path patterns, each read in the background (the patterns only while the sheet is up), and
// the writes of Save, each an exclusive repository operation that writes only what changed. An
// ignore file that is no UTF-8 text is never rewritten in another encoding. Main thread.
class VLRepositorySettingsViewModel : public rx::ViewModel,
                                      public std::enable_shared_from_this<VLRepositorySettingsViewModel> {
    struct Private {};

public:
    // becameActive: one value each time the application becomes active.
    static std::shared_ptr<VLRepositorySettingsViewModel> create(const VLRepositoryPtr &repository,
                                                                 const rx::Signal<rx::Unit> &becameActive);
    VLRepositorySettingsViewModel(Private, const VLRepositoryPtr &repository, const rx::Signal<rx::Unit> &becameActive);
    ~VLRepositorySettingsViewModel() override;

    const VLRepositoryPtr &repository() const { return editedRepository; }
    const rx::ReadOnlyProperty<VLRepositorySettingsLabel> &primaryRemoteLabelString() const { return labelProperty; }
    // Null before the first read; "(no remote)" without a remote.
    const rx::ReadOnlyProperty<QString> &primaryRemoteURLString() const { return remoteURLProperty; }
    // None when the file does not exist or cannot be read.
    const rx::ReadOnlyProperty<std::optional<QString>> &gitIgnoreContents() const { return ignoreProperty; }
    const rx::ReadOnlyProperty<QStringList> &gitLFSPathspecs() const { return pathspecsProperty; }

    void refreshPrimaryRemoteURLString() const { refreshRemote.sendNext(rx::Unit()); }
    void refreshGitIgnoreContents() const { refreshIgnore.sendNext(rx::Unit()); }
    void refreshGitLFSPathspecs() const { refreshPathspecs.sendNext(rx::Unit()); }

    static VLRepositorySettingsLabel primaryRemoteLabelStringWithRemoteName(const QString &remoteName);
    static QString noRemoteString();

    // Each completes once written (on the main thread) and then reads the setting again.
    rx::Signal<rx::Unit> updatePrimaryRemoteURLString(const QString &URLString);
    rx::Signal<rx::Unit> updateGitIgnore(const QString &text);
    rx::Signal<rx::Unit> updateGitLFSPathspecs(const QStringList &pathspecs);

    // The patterns to untrack and to track to go from the old list to the new one (in that order).
    static std::pair<QStringList, QStringList> pathspecChanges(const QStringList &oldPathspecs,
                                                               const QStringList &newPathspecs);

    // Save: writes each of the three that differs from what was read (an empty text over a missing
    // ignore file writes nothing). Sends every write's error as it arrives; completes when all ended.
    rx::Signal<Error> saveChanges(const QString &remoteURLText, const QString &ignoreText,
                                  const QStringList &pathspecs);

private:
    void setUp(const rx::Signal<rx::Unit> &becameActive);

    const VLRepositoryPtr editedRepository;
    rx::Property<VLRepositorySettingsLabel> labelProperty;
    rx::Property<QString> remoteURLProperty;
    rx::Property<std::optional<QString>> ignoreProperty;
    rx::Property<QStringList> pathspecsProperty;
    rx::Subject<rx::Unit> refreshRemote;
    rx::Subject<rx::Unit> refreshIgnore;
    rx::Subject<rx::Unit> refreshPathspecs;
    rx::CompoundDisposable lifetime;
};
using VLRepositorySettingsViewModelPtr = std::shared_ptr<VLRepositorySettingsViewModel>;
