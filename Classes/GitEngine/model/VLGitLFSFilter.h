#pragma once

#include <git2/checkout.h>
#include <git2/types.h>

#include <functional>

// The "lfs" filter the engine registers with libgit2 (libgit2 knows nothing of Git LFS by itself):
// every libgit2 checkout or staging of a file whose attributes say "filter=lfs" passes its content
// through git-lfs, smudge towards the work tree and clean towards the object database. The calling
// libgit2 thread waits until git-lfs has answered.
//
// git-lfs runs as git runs it: one long-running "git lfs filter-process" per repository folder,
// kept for a few seconds after its last file and shared by the threads of that folder (each takes a
// process of its own while it filters), so a checkout of many files starts git-lfs once. A failing
// git-lfs fails the libgit2 operation with git-lfs's own message.
//
// libgit2 opens (and so empties) a work-tree file before its filters run; a libgit2 operation that
// writes the work tree goes through runCheckoutProtectingGitLFSFiles, which keeps a Git LFS file's
// old content until its new content is written, so a failure never leaves it empty or cut short.
class VLGitLFSFilter {
public:
    // Registers the filter with libgit2 (once per process): libgit2's code, 0 on success.
    static int registerFilter();

    // How the filter runs git-lfs. The long-running process is the default; one run of
    // "git lfs smudge" or "git lfs clean" per file is kept for comparison (see bench/).
    enum class Strategy { LongRunningProcess, ProcessPerFile };
    static void setStrategy(Strategy strategy);
    static Strategy strategy();

    // Seconds an idle filter process is kept for the next file.
    static constexpr double idleProcessLifetime = 5.0;
    // Ends every idle filter process now.
    static void closeIdleProcesses();
    // The number of filter processes now waiting for work.
    static int idleProcessCount();

    // Runs a libgit2 operation that writes the work tree with checkout options based on the given
    // ones (libgit2's defaults when null): before anything is written, each Git LFS file the
    // operation will rewrite is moved aside inside the git directory; when the operation has ended,
    // the files it wrote completely lose their old copy and every other one gets its old content
    // back, so a failed smudge leaves the user's file as it was. A file that cannot be moved aside
    // fails the operation before anything is written. Returns the operation's code.
    static int runCheckoutProtectingGitLFSFiles(git_repository *repository, const git_checkout_options *options,
                                                const std::function<int(const git_checkout_options *)> &operation);
};
