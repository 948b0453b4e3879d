// Git LFS tracking: patterns added to and removed from the attributes file through git-lfs.

#include "VLExclusiveGitConnection.h"

namespace {

// "git lfs track|untrack -- <pattern>": after "--", so that a pattern starting with "-" stays a
// pattern. The output is dropped.
rx::Signal<rx::Unit> runGitLFSPatternCommand(const VLExclusiveGitConnectionPtr &connection, const QString &command,
                                             const QString &pathspec)
{
    VL_ASSERT(!pathspec.isNull());
    return connection->runShellWithArguments({VLRepositoryGitLFSFilterName, command, QStringLiteral("--"), pathspec})
        .ignoreValues()
        .asUnit();
}

}  // namespace

rx::Signal<rx::Unit> VLExclusiveGitConnection::trackGitLFSPathspec(const QString &pathspec)
{
    auto self = sharedExclusive();
    auto track = runGitLFSPatternCommand(self, QStringLiteral("track"), pathspec).doFinished([self] {
        self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
    });
    return vl_benchmarkWithSelector(track, "trackGitLFSPathspec", self);
}

rx::Signal<rx::Unit> VLExclusiveGitConnection::untrackGitLFSPathspec(const QString &pathspec)
{
    auto self = sharedExclusive();
    auto untrack = runGitLFSPatternCommand(self, QStringLiteral("untrack"), pathspec).doCompleted([self] {
        self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
    });
    return vl_benchmarkWithSelector(untrack, "untrackGitLFSPathspec", self);
}
