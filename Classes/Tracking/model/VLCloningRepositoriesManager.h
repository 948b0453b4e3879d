#pragma once

#include "GitEngine/VLExclusiveGitConnection.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <mutex>

class VLRepositoryTracker;

// The one clone runner of the program: clones a remote repository into a new tracked folder, clones
// a tracked repository whose folder went missing into a folder the user chose, and runs at most one
// clone per folder. Every view that shows a clone's progress, and the usage statistics, share one
// replaying signal per running clone, so a view that opens midway sees the progress from the start.
//
// A clone never deletes or overwrites anything at its destination: a folder that holds anything is
// refused before anything is tracked, and an empty folder (one an earlier failed attempt left
// behind) is cloned into, so that "Try Again" works.
//
// The list of running clones and the folder table change together under the runner's lock; changes
// are announced outside it, on the thread that starts or ends the clone.
class VLCloningRepositoriesManager : public std::enable_shared_from_this<VLCloningRepositoriesManager> {
    struct Private {};

public:
    using CloneProgress = VLExclusiveGitConnection::CloneProgress;

    // A runner that tracks new clones through the given repository tracker and its state store (the
    // shared one when none is given).
    static std::shared_ptr<VLCloningRepositoriesManager>
    create(std::shared_ptr<VLRepositoryTracker> repositoryTracker = nullptr);
    VLCloningRepositoriesManager(Private, std::shared_ptr<VLRepositoryTracker> repositoryTracker);
    VLCloningRepositoriesManager(const VLCloningRepositoriesManager &) = delete;
    VLCloningRepositoriesManager &operator=(const VLCloningRepositoriesManager &) = delete;

    // Clones the remote repository into the folder (made here; its parent must exist) as a new
    // tracked repository: sends the repository once, before the clone itself starts, and completes
    // when the clone has ended well. The repository is tracked before the clone starts and stays
    // tracked when the clone fails.
    rx::Signal<VLRepositoryPtr> cloneRepositoryAtURLString(const QString &URLString, const QUrl &saveURL);
    // Clones a tracked repository again into the chosen folder and then writes the saved state.
    // Sends the repository once before the clone starts.
    rx::Signal<VLRepositoryPtr> cloneMissingRepository(const VLRepositoryPtr &repository, const QUrl &saveURL);

    // The shared signal of the clone running into the repository's folder; a null signal when none
    // runs there.
    rx::Signal<CloneProgress> cloneSignalForRepository(const VLRepositoryPtr &repository) const;
    // The repositories whose clone runs, in the order the clones started (a copy).
    QList<VLRepositoryPtr> repositoriesBeingCloned() const;
    // The same list now and after every change.
    rx::Signal<QList<VLRepositoryPtr>> repositoriesBeingClonedValues() const;
    // Each new shared clone signal, at the moment its clone starts.
    rx::Signal<rx::Signal<CloneProgress>> cloneRepositorySignals() const { return newClones.signal(); }

    // ---- The steps

    // Makes the destination folder (not its parents) or takes an existing empty one, and sends the
    // repository for it: the given one with its folder moved there, or a new one; either with the
    // URL as its default remote URL. A folder that holds anything fails with ENOTEMPTY.
    rx::Signal<VLRepositoryPtr> prepareToCloneRepository(const VLRepositoryPtr &repository, const QString &URLString,
                                                         const QUrl &destinationURL) const;
    // Runs the clone as an exclusive operation of the repository, shared with every other request
    // for the same folder. Sends the repository, then ends as the clone ends.
    rx::Signal<VLRepositoryPtr> cloneRepository(const VLRepositoryPtr &repository, const QString &sourceURLString);
    // Registers the clone for the repository's folder and starts it; a clone that already runs into
    // that folder is joined instead. Deferred until subscription.
    rx::Signal<CloneProgress> activeCloneExecutionSignal(const VLRepositoryPtr &repository,
                                                         const rx::Signal<CloneProgress> &cloneExecutionSignal);

private:
    struct Entry {
        std::uint64_t identity = 0;
        VLRepositoryPtr repository;
        rx::Signal<CloneProgress> shared;
    };
    std::shared_ptr<VLRepositoryTracker> tracker() const;
    void unregister(const QUrl &folder, std::uint64_t identity);

    const std::shared_ptr<VLRepositoryTracker> repositoryTracker;
    mutable std::mutex mutex;
    QList<VLRepositoryPtr> cloning;
    QMap<QUrl, Entry> cloneExecutionsByLastSeenFileURL;
    std::uint64_t lastIdentity = 0;
    rx::Subject<rx::Signal<CloneProgress>> newClones;
    rx::Subject<rx::Unit> changes;
};

using VLCloningRepositoriesManagerPtr = std::shared_ptr<VLCloningRepositoriesManager>;
