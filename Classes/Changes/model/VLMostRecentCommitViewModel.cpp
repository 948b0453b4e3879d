#include "VLMostRecentCommitViewModel.h"

VLMostRecentCommitViewModel::VLMostRecentCommitViewModel(
    const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal, VLUndoCommitCommand undoCommand)
    : undo(std::move(undoCommand))
{
    VL_ASSERT(!localCommitsSignal.isNull());
    // The property holds its state weakly in the binding, so values after the model is gone drop.
    subscription = commit.bind(localCommitsSignal.map([](const VLSharedComparisonGraphCommits &commits) {
        return commits->empty() ? VLComparisonGraphCommitPtr() : commits->front();
    }));
}

VLMostRecentCommitViewModel::~VLMostRecentCommitViewModel()
{
    subscription.dispose();
}
