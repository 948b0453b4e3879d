#pragma once

#include "Reactive/Command.h"
#include "Reactive/Property.h"
#include "ViewModel.h"
#include "VLCommitMessageViewModel.h"

#include <QString>

#include <utility>

// What undoing the most recent commit gives back: the undone commit's summary and the rest of its
// message (either may be null).
using VLUndoneCommitMessage = std::pair<QString, QString>;
using VLUndoCommitCommand = rx::Command<rx::Unit, VLUndoneCommitMessage>;

// The newest commit of the current branch that is not on the remote yet, shown below the commit
// composer with a button that takes it back into the working directory. Main thread only.
class VLMostRecentCommitViewModel : public rx::ViewModel {
public:
    // localCommitsSignal: the current branch's unsynced commits, newest first, delivered on the
    // main thread; undoCommand: the changes model's undo of the most recent commit.
    VLMostRecentCommitViewModel(const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal,
                                VLUndoCommitCommand undoCommand);
    ~VLMostRecentCommitViewModel() override;

    // The first of the latest local commits; none when there is none (and at first).
    const rx::Property<VLComparisonGraphCommitPtr> &mostRecentCommit() const { return commit; }
    const VLUndoCommitCommand &undoCommand() const { return undo; }

private:
    rx::Property<VLComparisonGraphCommitPtr> commit;
    const VLUndoCommitCommand undo;
    rx::Disposable subscription;
};
