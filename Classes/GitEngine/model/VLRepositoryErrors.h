#pragma once

#include "GitEngine/VLErrorTranslation.h"
#include "GitEngine/VLGitErrorContext.h"
#include "GitEngine/VLRawOutputExtensions.h"

#include "Error.h"
#include "Reactive/Reactive.h"

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QVariant>

#include <memory>

// The repository's error domain and the reparsing that turns failures of git work into its errors.
//
// Failures come as errors of the libgit2 layer (VLGitErrorDomain), of git and git-lfs processes
// (VLTaskErrorDomain) or of anything else. Reparsing looks an error up in the translation tables,
// gives it a code of VLRepositoryErrorDomain, recognises rejections that the remote reports during
// a push, and keeps the raw output, the command and the exit status of a process. Errors of other
// domains, repository errors included, pass unchanged, so reparsing twice is harmless. The
// repository's operation road and the git launcher of the connections run every error through
// reparsedErrorFromGitError().

extern const QString VLRepositoryErrorDomain;  // "VLRepositoryErrorDomain"

// The codes of VLRepositoryErrorDomain. Those marked "table" come from the translation tables (the
// entry's identifier decides the code, errorCodeFromTranslation()); the others are raised by the
// engine's operations with their own texts.
enum VLRepositoryErrorCode : int {
    VLRepositoryErrorSubmoduleStatusUnknown = 1,
    VLRepositoryErrorSubmoduleHasChanges = 2,
    VLRepositoryErrorSubmoduleInitializationFailed = 4,
    VLRepositoryErrorNoSubmoduleMapping = 16,               // table
    VLRepositoryErrorSubmoduleRepositoryDoesNotExist = 32,  // table
    VLRepositoryErrorInvalidSubmoduleSHA = 64,              // table
    VLRepositoryErrorNoURLForSubmodule = 128,               // table
    VLRepositoryErrorNoRemote = 256,
    VLRepositoryErrorHEADCommitNotFound = 257,
    VLRepositoryErrorNoStashForSHA = 258,
    VLRepositoryErrorSyncFailed = 259,
    VLRepositoryErrorDiffLoadFailed = 260,
    VLRepositoryErrorInvalidMerge = 263,                      // table
    VLRepositoryErrorInvalidRebase = 264,                     // table
    VLRepositoryErrorNonFastForwardMergeIntoEmptyHead = 265,  // table
    VLRepositoryErrorPatchDoesNotApply = 266,                 // table
    VLRepositoryErrorGitError = 267,                          // table or raw output
    VLRepositoryErrorMissingRepository = 268,
    VLRepositoryErrorTemporaryFile = 269,
    VLRepositoryErrorBranchAlreadyExists = 270,  // table
    VLRepositoryErrorBranchNameExists = 271,
    VLRepositoryErrorBranchNamePrefixExists = 272,
    VLRepositoryErrorCommitsNotDescendant = 273,
    VLRepositoryErrorNoCommitsAdded = 274,
    VLRepositoryErrorRemoteConnectionFailed = 275,  // table
    VLRepositoryErrorAuthenticationFailed = 276,    // table
    VLRepositoryErrorRebaseConflicts = 277,         // table
    VLRepositoryErrorMergeConflicts = 278,          // table
    VLRepositoryErrorRepositoryNotFound = 279,      // table
    VLRepositoryErrorInvalidBranch = 280,
    VLRepositoryErrorPushRejected = 281,            // table or remote rejection
    VLRepositoryErrorBranchDeletionFailed = 282,    // table
    VLRepositoryErrorRevertConflicts = 283,         // table
    VLRepositoryErrorEmptyRebasePatch = 284,        // table
    VLRepositoryErrorNoMatchingRemoteBranch = 287,  // table
    VLRepositoryErrorNothingToCommit = 288,         // table
};

// User-information keys of process failures; each key's text is its own name.
extern const QString VLRepositoryTerminationStatusErrorKey;  // the exit status (integer)
extern const QString VLRepositoryShellCommandErrorKey;       // the argument list, credentials redacted
extern const QString VLRepositoryStandardOutputKey;          // standard output as text
extern const QString VLRepositoryStandardErrorKey;           // standard error as text

class VLRepositoryErrors {
public:
    // One value, the reparsed error, then completion; or the error of a translation table that
    // could not be loaded in its place. The connection gives the repository's name and default
    // remote to messages that quote them; it may be null. Where it is null, or the remote cannot be
    // looked up, the messages say "the repository" and "the remote repository" instead. The result
    // may arrive on a background thread.
    static rx::Signal<Error> reparsedError(const Error &error,
                                           const std::shared_ptr<const VLGitErrorContext> &connection);

    // A signal that sends nothing and fails with the reparsed error; put it where the failed
    // signal's error was: signal.catchError([c](const Error &e) {
    //     return VLRepositoryErrors::reparsedErrorFromGitError<T>(e, c); }).
    template <class T>
    static rx::Signal<T> reparsedErrorFromGitError(const Error &error,
                                                   const std::shared_ptr<const VLGitErrorContext> &connection)
    {
        const rx::Signal<Error> reparsed = reparsedError(error, connection);
        return rx::Signal<T>::create([reparsed](const rx::SubscriberPtr<T> &subscriber) {
            reparsed.subscribeFor(subscriber, [subscriber](const Error &result) { subscriber->sendError(result); });
            return rx::Disposable();
        });
    }

    // Every translation of the error by the entries of one table, in file order: the translated
    // error moved to VLRepositoryErrorDomain with the code of the entry's identifier, the
    // translation as its underlying error.
    static rx::Signal<Error> translatedGitError(const Error &error, const QString &tableName,
                                                const QMap<QString, rx::Signal<QVariant>> &replacements,
                                                const QString &bundlePath = VLErrorTranslation::defaultBundlePath());

    // The code that an entry's identifier stands for; VLRepositoryErrorGitError for any other.
    static int errorCodeFromTranslation(const VLErrorTranslation &translation);

    // 268 "Missing repository": the repository's folder cannot be found.
    static Error missingRepositoryError();

    // For a process error whose standard error holds "remote: error: …" or "remote: warning: …"
    // lines: one error VLRepositoryErrorPushRejected, "Push Failed", with the remote's messages as
    // its raw output. Otherwise nothing.
    static rx::Signal<Error> matchRemoteRejectionError(const Error &error);
    // For a process error: one error VLRepositoryErrorGitError, "Git Error", with the process's
    // outputs (and a non-zero exit status) as its raw output.
    static rx::Signal<Error> addRawOutputToTaskError(const Error &error);

    // "^remote: (warning|error): (.+)$", case-insensitive, "^" and "$" at every line.
    static const QRegularExpression &remoteRejectionRegex();
};
