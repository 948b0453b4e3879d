#pragma once

#include <QString>

// The error domain of the libgit2 layer. Its errors are of two kinds, told apart by their texts:
// - a libgit2 error: code = the libgit2 return code (a git_error_code, such as GIT_EEXISTS, -4),
//   localized description = the message of git_error_last(), read right after the failing call;
// - an error of the layer itself (an operation that failed as a whole): the same code, its own
//   description, and the libgit2 error under ErrorUnderlyingErrorKey.
// Error translation reads the first kind through the table "libgit2-errors" and both kinds through
// "wrapper-errors", whose entries match on these codes.
extern const QString VLGitErrorDomain;  // "VLGitErrorDomain"
