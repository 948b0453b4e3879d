#pragma once

#include "VLGitConnection.h"
#include "VLGitProgressTracker.h"

#include <QString>

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

// The connection of an exclusive operation: the operations that change the work tree, the index,
// local references or the configuration. It runs at high priority, and the repository's read/write
// queue runs it alone. The Parts that change the repository add their operations here.
class VLExclusiveGitConnection : public VLGitConnection {
public:
    static std::shared_ptr<VLExclusiveGitConnection> create(const std::shared_ptr<VLRepository> &repository);

    static QString connectionType() { return QStringLiteral("Exclusive"); }
    static vl::DispatchPriority schedulerPriority() { return vl::DispatchPriority::High; }
    // The bundle identifier, ".", the class name.
    static QString schedulerName();

    VLExclusiveGitConnection(Private, const std::shared_ptr<VLRepository> &repository);

    QString description() const;

    // ---- Submodule update

    // A submodule to update, with the repository of its folder when there is one.
    using SubmodulePair = std::pair<VLGitSubmoduleHandle, std::shared_ptr<VLRepository>>;

    // The submodules that need an update: those in HEAD or the index that are not checked out, or
    // are checked out without changes of their own (untracked files and changes inside their own
    // submodules do not count). Pairs in the order their checks finish.
    rx::Signal<SubmodulePair> submodulesToUpdate();
    // Brings the submodules (all that need it when the list is empty) to the commits the work tree
    // records: initializes those never set up, keeps the remote URL of existing submodule
    // repositories in step with this repository's settings, runs one "git submodule update" for
    // all of them, then updates each submodule's own submodules in an operation of its own. Sends
    // each submodule repository updated, followed by those of its own submodules; sends
    // workingDirectoryUpdated when it ends, also after a failure.
    rx::Signal<std::shared_ptr<VLRepository>> updateSubmodules(const std::vector<VLGitSubmoduleHandle> &submodules);
    rx::Signal<std::shared_ptr<VLRepository>> updateSubmodules();

    // ---- Clone

    // One report of a clone's progress: the fraction done (0 to 1) and a status text.
    using CloneProgress = std::tuple<double, QString>;
    // The share of each step of git's clone progress.
    static const VLGitProgressTracker::StepCosts &cloneStepCosts();
    // Fills the repository's folder with a clone of the source and reports progress: git's own
    // (the latest fraction with the latest line of a known step) and Git LFS downloads. The folder
    // must be empty: a folder that holds anything fails at once and is left untouched. When the
    // clone fails, the folder is removed if git left it empty. A successful clone sends
    // HEADUpdated, fetchCompleted and branchesUpdated, then updates the submodules; the end, also
    // a failure, sends workingDirectoryUpdated. Not timed.
    rx::Signal<CloneProgress> cloneFromURLString(const QString &sourceURLString);

protected:
    std::shared_ptr<VLExclusiveGitConnection> sharedExclusive()
    {
        return std::static_pointer_cast<VLExclusiveGitConnection>(shared_from_this());
    }
};

using VLExclusiveGitConnectionPtr = std::shared_ptr<VLExclusiveGitConnection>;
