// Git LFS tracking: patterns added to and removed from the attributes file through git-lfs.

#include "VLExclusiveGitConnection.h"

// Runs git with the LFS filter name as its subcommand, then "track" and the pattern. Git LFS edits
// the attributes file itself, which is why the working directory update follows, also after a
// failure.
rx::Signal<rx::Unit> VLExclusiveGitConnection::trackGitLFSPathspec(const QString &pathspec)
{
    VL_ASSERT_MSG(!pathspec.isNull(), QStringLiteral("Invalid parameter not satisfying: pathspec != nil"));
    auto self = sharedExclusive();
    auto track = runShellWithArguments({VLRepositoryGitLFSFilterName, QStringLiteral("track"), QStringLiteral("--"), pathspec})
                     .ignoreValues()
                     .asUnit()
                     .doFinished([self] { self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory); });
    return vl_benchmarkWithSelector(track, "trackGitLFSPathspec", self);
}

// The counterpart of trackGitLFSPathspec, with the same argument order; the pattern is handed over
// just as the caller gives it.
rx::Signal<rx::Unit> VLExclusiveGitConnection::untrackGitLFSPathspec(const QString &pathspec)
{
    VL_ASSERT_MSG(!pathspec.isNull(), QStringLiteral("Invalid parameter not satisfying: pathspec != nil"));
    auto self = sharedExclusive();
    auto untrack = runShellWithArguments({VLRepositoryGitLFSFilterName, QStringLiteral("untrack"), QStringLiteral("--"), pathspec})
                       .ignoreValues()
                       .asUnit()
                       .doCompleted([self] { self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory); });
    return vl_benchmarkWithSelector(untrack, "untrackGitLFSPathspec", self);
}
