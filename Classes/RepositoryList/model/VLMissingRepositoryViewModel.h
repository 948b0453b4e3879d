#pragma once

#include "RepositoryList/VLMainWindowRepositoryList.h"
#include "OpenRepository/VLRepositoryViewModel.h"

#include <QString>
#include <QUrl>

#include <memory>

class VLCloningRepositoriesManager;
class VLUserDefaults;

// What the window shows in place of a repository whose folder went missing: where the folder was
// last seen, and three ways out: locate the folder, clone the remote again into the last-seen place,
// or stop tracking it (which touches nothing on disk). Main thread; the folder walk of Locate runs
// on a background scheduler.
class VLMissingRepositoryViewModel : public VLRepositoryViewModel,
                                     public std::enable_shared_from_this<VLMissingRepositoryViewModel> {
    struct Private {};

public:
    using RemoveRepositoryCommand = VLRemoveRepositoryCommand;
    using TrackRepositoryCommand = VLTrackRepositoryCommand;

    // The repository and both commands are required.
    static std::shared_ptr<VLMissingRepositoryViewModel>
    create(const VLRepositoryPtr &repository,
           const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
           const RemoveRepositoryCommand &removeRepositoryCommand, const TrackRepositoryCommand &trackRepositoryCommand,
           const std::shared_ptr<VLUserDefaults> &userDefaults);
    VLMissingRepositoryViewModel(Private, const VLRepositoryPtr &repository,
                                 const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
                                 const RemoveRepositoryCommand &removeRepositoryCommand,
                                 const TrackRepositoryCommand &trackRepositoryCommand,
                                 const std::shared_ptr<VLUserDefaults> &userDefaults);
    ~VLMissingRepositoryViewModel() override;

    const VLRepositoryPtr &repository() const { return missingRepository; }
    const QString &displayName() const { return name; }
    // "Can't find “name”".
    const QString &titleString() const { return title; }
    // "It was last seen at ~/…"; empty without a last-seen place.
    const QString &pathString() const { return path; }
    static QString cloneRepositoryText();
    static QString findRepositoryText();
    static QString removeRepositoryText();

    // Sends the folder in which to start looking.
    const rx::Command<rx::Unit, QUrl> &locateRepositoryCommand() const { return *locateCommand; }
    // Clones into the last-seen place at once; without one, sends the default folder.
    const rx::Command<rx::Unit, QUrl> &selectCloneRepositoryURLCommand() const { return *selectCloneCommand; }
    // Input: the destination folder's file URL.
    const rx::Command<QUrl, VLRepositoryPtr> &cloneRepositoryCommand() const { return *cloneCommand; }
    const rx::Command<rx::Unit, rx::Unit> &removeRepositoryCommand() const { return *removeCommand; }
    const TrackRepositoryCommand &trackRepositoryCommand() const { return trackCommand; }

    // The nearest existing folder above the URL (the URL's own last component dropped first); the
    // default folder for new repositories when there is none below the root, or for none.
    rx::Signal<QUrl> closestDirectoryURLToURL(const QUrl &url) const;

private:
    void setUp();
    QUrl lastSeenURL() const;

    const VLRepositoryPtr missingRepository;
    const std::shared_ptr<VLCloningRepositoriesManager> cloningManager;
    const RemoveRepositoryCommand givenRemoveCommand;
    const TrackRepositoryCommand trackCommand;
    const std::shared_ptr<VLUserDefaults> userDefaults;
    QString name;
    QString title;
    QString path;
    std::optional<rx::Command<rx::Unit, QUrl>> locateCommand;
    std::optional<rx::Command<rx::Unit, QUrl>> selectCloneCommand;
    std::optional<rx::Command<QUrl, VLRepositoryPtr>> cloneCommand;
    std::optional<rx::Command<rx::Unit, rx::Unit>> removeCommand;
};
using VLMissingRepositoryViewModelPtr = std::shared_ptr<VLMissingRepositoryViewModel>;
