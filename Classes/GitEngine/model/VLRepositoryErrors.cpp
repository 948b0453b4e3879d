/*
 * Turns a failed git operation into the one error that callers report. reparsedError() picks a
 * route by the error's domain: libgit2 errors go through translation tables; process errors go
 * through a table, then a scan for messages of the remote, then a catch-all that keeps the raw
 * output; other errors come out as they went in. The routes are signals joined by concat() and cut
 * by take(1), so their order is their priority. Process errors gain the outputs, exit status and
 * redacted command as a last step. Nothing is kept between calls but a constant code table and a
 * compiled expression.
 */
#include "VLRepositoryErrors.h"

#include "GitEngine/VLCredentialRedaction.h"
#include "GitEngine/VLGitErrorDomain.h"
#include "GitEngine/VLTask.h"
#include "Localized.h"

#include "Log.h"
#include "QRVErrorExtensions.h"

#include <QHash>
#include <QStringList>

const QString VLRepositoryErrorDomain = QStringLiteral("VLRepositoryErrorDomain");
const QString VLRepositoryTerminationStatusErrorKey = QStringLiteral("VLRepositoryTerminationStatusErrorKey");
const QString VLRepositoryShellCommandErrorKey = QStringLiteral("VLRepositoryShellCommandErrorKey");
const QString VLRepositoryStandardOutputKey = QStringLiteral("VLRepositoryStandardOutputKey");
const QString VLRepositoryStandardErrorKey = QStringLiteral("VLRepositoryStandardErrorKey");

namespace {

// A text of the user information, or a null string when absent or the null placeholder.
QString optionalText(const Error &error, const QString &key)
{
    // An invalid QVariant converts to a null QString, so callers see a missing key and the
    // placeholder alike. A text that is present but empty stays non-null.
    const QVariant value = error.userInfoValue(key);
    return qrv_isNullPlaceholder(value) ? QString() : value.toString();
}

// The reverse of optionalText(): a null text becomes an invalid QVariant, meaning no value. The
// test is isNull(), not isEmpty(), so a process that wrote nothing can still be told from one
// whose output was not recorded.
QVariant textOrNothing(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// Adds what the user and the logs need to know of the process behind a process error.
Error errorByAddingProcessDetails(const Error &candidate)
{
    // The texts are read from the candidate under the task's own keys and stored again under the
    // repository's keys, so readers of a repository error need not know those of VLTask.
    QVariantMap details{{VLRepositoryStandardOutputKey, textOrNothing(optionalText(candidate, VLTaskOutputString))},
                        {VLRepositoryStandardErrorKey, textOrNothing(optionalText(candidate, VLTaskErrorString))}};
    // Without a task behind the error, the exit status and the command are left out altogether
    // instead of being given made-up values.
    if (const std::shared_ptr<VLTask> task = vl_taskFromError(candidate)) {
        details.insert(VLRepositoryTerminationStatusErrorKey, task->exitStatus());
        // Arguments can hold a remote URL with a user name and password in it, and error details
        // end up in logs, so the list must be redacted before it is stored.
        details.insert(VLRepositoryShellCommandErrorKey, vl_argumentsByRedactingURLCredentials(task->arguments()));
    }
    return qrv_errorByAddingOptionalUserInfo(candidate, details);
}

}  // namespace

const QRegularExpression &VLRepositoryErrors::remoteRejectionRegex()
{
    // Compiled once, on first use. For the line "remote: error: Branch is protected", group 1 is
    // "error" and group 2 "Branch is protected"; matchRemoteRejectionError() relies on group 2
    // being the message.
    static const QRegularExpression expression(QStringLiteral("^remote: (warning|error): (.+)$"),
                                               QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::MultilineOption);
    return expression;
}

int VLRepositoryErrors::errorCodeFromTranslation(const VLErrorTranslation &translation)
{
    // Several identifiers may share a code: four lead to the authentication error and two to the
    // connection error. The keys must equal the identifiers in the table files, case included; an
    // entry added there without a line here gets the general VLRepositoryErrorGitError.
    static const QHash<QString, int> codes{
        {QStringLiteral("SSHAuthenticationFailed"), VLRepositoryErrorAuthenticationFailed},
        {QStringLiteral("SSHPermissionDenied"), VLRepositoryErrorAuthenticationFailed},
        {QStringLiteral("SSHKeyAuditUnverified"), VLRepositoryErrorAuthenticationFailed},
        {QStringLiteral("HTTPSAuthenticationFailed"), VLRepositoryErrorAuthenticationFailed},
        {QStringLiteral("RemoteDisconnection"), VLRepositoryErrorRemoteConnectionFailed},
        {QStringLiteral("HostDown"), VLRepositoryErrorRemoteConnectionFailed},
        {QStringLiteral("RebaseConflicts"), VLRepositoryErrorRebaseConflicts},
        {QStringLiteral("MergeConflicts"), VLRepositoryErrorMergeConflicts},
        {QStringLiteral("RepositoryNotFound"), VLRepositoryErrorRepositoryNotFound},
        {QStringLiteral("PushNotFastForward"), VLRepositoryErrorPushRejected},
        {QStringLiteral("BranchDeletionFailed"), VLRepositoryErrorBranchDeletionFailed},
        {QStringLiteral("RevertConflicts"), VLRepositoryErrorRevertConflicts},
        {QStringLiteral("EmptyRebasePatch"), VLRepositoryErrorEmptyRebasePatch},
        {QStringLiteral("NoMatchingRemoteBranch"), VLRepositoryErrorNoMatchingRemoteBranch},
        {QStringLiteral("NothingToCommit"), VLRepositoryErrorNothingToCommit},
        {QStringLiteral("NoSubmoduleMapping"), VLRepositoryErrorNoSubmoduleMapping},
        {QStringLiteral("SubmoduleRepositoryDoesNotExist"), VLRepositoryErrorSubmoduleRepositoryDoesNotExist},
        {QStringLiteral("InvalidSubmoduleSHA"), VLRepositoryErrorInvalidSubmoduleSHA},
        {QStringLiteral("NoURLForSubmodule"), VLRepositoryErrorNoURLForSubmodule},
        {QStringLiteral("InvalidMerge"), VLRepositoryErrorInvalidMerge},
        {QStringLiteral("InvalidRebase"), VLRepositoryErrorInvalidRebase},
        {QStringLiteral("NonFastForwardMergeIntoEmptyHead"), VLRepositoryErrorNonFastForwardMergeIntoEmptyHead},
        {QStringLiteral("PatchDoesNotApply"), VLRepositoryErrorPatchDoesNotApply},
        {QStringLiteral("BranchAlreadyExists"), VLRepositoryErrorBranchAlreadyExists},
    };
    return codes.value(translation.errorIdentifier(), VLRepositoryErrorGitError);
}

rx::Signal<Error> VLRepositoryErrors::translatedGitError(const Error &error, const QString &tableName,
                                                         const QMap<QString, rx::Signal<QVariant>> &replacements,
                                                         const QString &bundlePath)
{
    VL_ASSERT(!error.isNull());
    VL_ASSERT(!tableName.isEmpty());
    // The lambdas run after this method has returned, hence the copies of the error and the
    // replacements. Each entry becomes a signal of its own, and concat() runs these one after
    // another in file order, so a caller that takes one value gets the first entry that matches.
    return VLErrorTranslation::translationsFromTable(tableName, bundlePath)
        .map([error, replacements](const VLErrorTranslation &translation) {
            const int code = errorCodeFromTranslation(translation);
            return translation.matchError(error, replacements).map([code](const Error &translated) {
                return qrv_errorByReplacingDomain(translated, VLRepositoryErrorDomain, code);
            });
        })
        .concat();
}

rx::Signal<Error> VLRepositoryErrors::matchRemoteRejectionError(const Error &error)
{
    return rx::Signal<Error>::defer([error] {
        const QString errorText = optionalText(error, VLTaskErrorString);
        // A null and an empty text both end here: with no standard error there is nothing the
        // remote could have said.
        if (errorText.isEmpty())
            return rx::Signal<Error>::empty();
        // One item for each matching line. A warning counts as much as an error, because this runs
        // for a process that has already failed.
        QStringList messages;
        for (auto matches = remoteRejectionRegex().globalMatch(errorText); matches.hasNext();) {
            QString message = matches.next().captured(2);
            // A terminal colour sequence (and what follows it) is not part of the message.
            if (const qsizetype escape = message.indexOf(QChar(0x1B)); escape >= 0)
                message.truncate(escape);
            // git pads remote lines with blanks where it cannot clear the terminal's line.
            while (!message.isEmpty() && message.back().isSpace())
                message.chop(1);
            // By now a captured "Denied", followed by an escape sequence and blanks, is down to
            // "Denied": the text is cut at the escape first, then trailing blanks go.
            messages.append(message);
        }
        // Sending nothing, rather than an error, lets reparsedError() move on to its next
        // candidate.
        if (messages.isEmpty())
            return rx::Signal<Error>::empty();
        return rx::Signal<Error>::just(
            qrv_errorByReplacingDomain(error, VLRepositoryErrorDomain, VLRepositoryErrorPushRejected,
                                       {{ErrorLocalizedDescriptionKey, vl::localized("Push Failed")},
                                        {VLRawOutputErrorKey, messages.join(u'\n')}}));
    });
}

rx::Signal<Error> VLRepositoryErrors::addRawOutputToTaskError(const Error &error)
{
    return rx::Signal<Error>::defer([error] {
        const QString output = optionalText(error, VLTaskOutputString);
        const QString errorOutput = optionalText(error, VLTaskErrorString);
        // Stays null unless one of the outputs has text; the two null checks below depend on that.
        // Output "a", error output "b" and exit status 1 give "a", a blank line, then "b (1)".
        QString rawText;
        if (!output.isEmpty()) {
            rawText = output;
            if (!errorOutput.isEmpty())
                rawText += QStringLiteral("\n\n") + errorOutput;
        } else if (!errorOutput.isEmpty()) {
            rawText = errorOutput;
        }
        // The status is added just to existing text. A process that failed silently gets no raw
        // output at all, not a lone "(128)"; its status is still recorded by
        // errorByAddingProcessDetails().
        const std::shared_ptr<VLTask> task = vl_taskFromError(error);
        if (task && task->exitStatus() != 0 && !rawText.isNull())
            rawText += QStringLiteral(" (%1)").arg(task->exitStatus());
        // This sends one error whatever the outputs hold, which makes it the last resort for
        // process errors; a candidate placed after it would not be reached.
        return rx::Signal<Error>::just(
            qrv_errorByReplacingDomain(error, VLRepositoryErrorDomain, VLRepositoryErrorGitError,
                                       {{ErrorLocalizedDescriptionKey, vl::localized("Git Error")},
                                        {VLRawOutputErrorKey, textOrNothing(rawText)}}));
    });
}

rx::Signal<Error> VLRepositoryErrors::reparsedError(const Error &error,
                                                    const std::shared_ptr<const VLGitErrorContext> &connection)
{
    VL_ASSERT(!error.isNull());
    return rx::Signal<Error>::defer([error, connection] {
        // Named values for the messages; each runs only when a matching entry quotes it. Every one
        // gives a text, so no placeholder reaches the user, and a remote that cannot be looked up
        // (a clone whose folder git has just emptied) never hides the git error behind its own.
        QMap<QString, rx::Signal<QVariant>> replacements;
        // The name is read from the connection right here, for each reparsed error, whereas the
        // remote's URL below is looked up on demand.
        replacements.insert(VLErrorTranslationRepositoryNameSignalKey,
                            rx::Signal<QVariant>::just(connection ? connection->repositoryLocalName()
                                                                  : vl::localized("the repository")));
        rx::Signal<QVariant> remoteURL = rx::Signal<QVariant>::just(vl::localized("the remote repository"));
        if (connection) {
            remoteURL = rx::Signal<QVariant>::defer([connection] {
                const rx::Signal<QVariant> fallback =
                    rx::Signal<QVariant>::just(vl::localized("the remote repository"));
                // Sends exactly one value. A non-empty URL passes and the second take(1) cuts off
                // the fallback; an empty URL or no URL at all leaves the concatenated fallback as
                // the first value; a failure is logged and replaced by the fallback.
                return connection->defaultRemoteURLString()
                    .filter([](const QString &url) { return !url.isEmpty(); })
                    .map([](const QString &url) { return QVariant(url); })
                    .take(1)
                    .catchError([fallback](const Error &failure) {
                        VL_LOG(QStringLiteral("Could not look up the default remote for an error message: %1")
                                   .arg(qrv_description(failure)));
                        return fallback;
                    })
                    .concat(fallback)
                    .take(1);
            });
        }
        replacements.insert(VLErrorTranslationRemoteURLSignalKey, remoteURL);

        // The candidates in order of preference; a later source is consulted (and its table
        // loaded) only when the earlier ones produced nothing.
        rx::Signal<Error> candidates = rx::Signal<Error>::empty();
        if (error.domain() == VLGitErrorDomain) {
            candidates = translatedGitError(error, QStringLiteral("wrapper-errors"), replacements);
            // A wrapper error may carry the libgit2 error that caused it. The wrapper's own table
            // comes first, and the cause is tried only if it belongs to the same domain.
            const Error underlying = error.underlyingError();
            if (!underlying.isNull() && underlying.domain() == VLGitErrorDomain)
                candidates =
                    candidates.concat(translatedGitError(underlying, QStringLiteral("libgit2-errors"), replacements));
        } else if (error.domain() == VLTaskErrorDomain) {
            // take(1) stands before map(), so the process details are added to the winning
            // candidate alone, whichever of the three sources it came from.
            candidates = translatedGitError(error, QStringLiteral("git-errors"), replacements)
                             .concat(matchRemoteRejectionError(error))
                             .concat(addRawOutputToTaskError(error))
                             .take(1)
                             .map(errorByAddingProcessDetails);
        }
        // The original error follows as the final candidate. It is used for foreign domains, where
        // the candidates are empty, and for libgit2 errors that no table entry matches.
        return candidates.take(1).concat(rx::Signal<Error>::just(error)).take(1);
    });
}

Error VLRepositoryErrors::missingRepositoryError()
{
    // Carries fixed texts and no underlying error, so it can be raised without any earlier failure
    // to derive it from.
    return qrv_errorWithDomain(
        VLRepositoryErrorDomain, VLRepositoryErrorMissingRepository,
        {{ErrorLocalizedDescriptionKey, vl::localized("Missing repository")},
         {ErrorLocalizedRecoverySuggestionKey,
          vl::localized("Could not load repository data because the repository has moved on disk.")}});
}
