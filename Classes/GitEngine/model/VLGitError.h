#pragma once

#include "Error.h"
#include "VLGitErrorDomain.h"

#include <git2/types.h>

#include <QString>

// Errors of the libgit2 layer. libgit2 keeps the last error per thread, so a failing call is turned
// into an error value right after it returns, before anything else can run on that thread.
//
// The error's domain is VLGitErrorDomain and its code is the (negative) code the call returned,
// such as GIT_ENOTFOUND. Its description is libgit2's message, and the user information carries
// libgit2's error class under VLGitErrorClassKey. When the caller names the step that failed, that
// is the description, libgit2's message the failure reason, and the plain libgit2 error (same
// domain) the underlying error — the two forms the error translation reads (VLGitErrorDomain.h).

extern const QString VLGitErrorClassKey;  // "VLGitErrorClassKey"

// The error of the libgit2 call that just returned `code` on this thread.
Error vl_gitError(int code, const QString &description = {});

// The same for a call that changed the repository's index. libgit2 says only "the index is
// locked" when another git holds the index's lock file, or one that was killed left it behind;
// this error names the lock file, which the user must know of to recover.
Error vl_gitIndexError(int code, git_index *index);
Error vl_gitIndexError(int code, git_repository *repository);

// The error of a call that read the repository's index file. libgit2 1.5 cannot read a split index
// ("git update-index --split-index": the index file names a shared index file through the
// mandatory "link" extension), and its raw message says nothing a user can act on; that failure
// becomes an error of VLRepositoryErrorDomain (VLRepositoryErrorGitError) that tells how to join
// the index again, with the index file's path under ErrorFilePathKey. Any other failure is
// vl_gitError's.
Error vl_gitIndexReadError(int code, const QString &indexPath);
// The same, for the index file of the repository.
Error vl_gitIndexReadError(int code, git_repository *repository);
