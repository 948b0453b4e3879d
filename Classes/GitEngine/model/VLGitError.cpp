/*
 * Turns libgit2's last error on the thread into Error values. The index variants first look at
 * that last error to choose a more telling text, while vl_gitError copies and clears it. The
 * looking must therefore come before the clearing, and no other libgit2 call may run between the
 * failure and these functions.
 */
#include "VLGitError.h"

#include "QRVErrorExtensions.h"
#include "VLGitHandles.h"
#include "VLRepositoryErrors.h"

#include <git2.h>

#include <QCoreApplication>
#include <QFile>

#include <cstring>

const QString VLGitErrorClassKey = QStringLiteral("VLGitErrorClassKey");

Error vl_gitError(int code, const QString &description)
{
    const git_error *last = git_error_last();
    QString message;
    int errorClass = GIT_ERROR_NONE;
    if (last) {
        message = QString::fromUtf8(last->message);
        errorClass = last->klass;
    }
    // The message and class are copied out above because clearing invalidates what last points to.
    git_error_clear();
    // Also covers a missing last error: code -3 then reads "libgit2 failed with code -3".
    if (message.isEmpty())
        message = QStringLiteral("libgit2 failed with code %1").arg(code);

    const Error libgit2Error(VLGitErrorDomain, code,
                             {{ErrorLocalizedDescriptionKey, message}, {VLGitErrorClassKey, errorClass}});
    if (description.isEmpty())
        return libgit2Error;
    return Error(VLGitErrorDomain, code,
                 {{ErrorLocalizedDescriptionKey, description},
                  {ErrorLocalizedFailureReasonKey, message},
                  {VLGitErrorClassKey, errorClass},
                  {ErrorUnderlyingErrorKey, QVariant::fromValue(libgit2Error)}});
}

namespace {

// Names the lock file by adding ".lock" to the index path, so "/r/.git/index" gives
// "/r/.git/index.lock". The class is checked along with the code because a locked reference also
// fails with GIT_ELOCKED. Whatever does not match, or has no known path, becomes a plain
// vl_gitError.
Error indexLockError(int code, const QByteArray &indexPath)
{
    const git_error *last = git_error_last();
    if (code != GIT_ELOCKED || !last || last->klass != GIT_ERROR_INDEX || indexPath.isEmpty())
        return vl_gitError(code);
    return vl_gitError(
        code,
        QStringLiteral("The index is locked: the lock file '%1' exists").arg(QFile::decodeName(indexPath + ".lock")));
}

// Whether libgit2's last error on this thread is its refusal of a split index.
bool lastErrorIsSplitIndex()
{
    const git_error *last = git_error_last();
    // The match is on libgit2's message text, so a different wording would make the callers fall
    // back to vl_gitError.
    return last && last->message && std::strstr(last->message, "extension: 'link'");
}

Error splitIndexError(const QString &indexPath)
{
    return qrv_errorWithDomain(
        VLRepositoryErrorDomain, VLRepositoryErrorGitError,
        {{ErrorLocalizedDescriptionKey,
          QCoreApplication::translate("Localizable",
                                      "The repository’s index is split into two files, which this "
                                      "application cannot read.")},
         {ErrorLocalizedRecoverySuggestionKey,
          QCoreApplication::translate("Localizable",
                                      "Run “git update-index --no-split-index” in the "
                                      "repository to join them, then try again.")},
         {ErrorFilePathKey, indexPath}});
}

}  // namespace

Error vl_gitIndexError(int code, git_index *index)
{
    // An index held in memory has no path; the empty array then leads to the plain error.
    return indexLockError(code, index && git_index_path(index) ? QByteArray(git_index_path(index)) : QByteArray());
}

Error vl_gitIndexError(int code, git_repository *repository)
{
    const char *gitDirectory = repository ? git_repository_path(repository) : nullptr;
    // git_repository_path ends with a slash, so "/r/.git/" becomes "/r/.git/index".
    return indexLockError(code, gitDirectory ? QByteArray(gitDirectory) + "index" : QByteArray());
}

Error vl_gitIndexReadError(int code, const QString &indexPath)
{
    if (!lastErrorIsSplitIndex())
        return vl_gitError(code);
    // splitIndexError does not touch libgit2's error, so it is cleared here, as vl_gitError does
    // on the other branch.
    git_error_clear();
    return splitIndexError(indexPath);
}

Error vl_gitIndexReadError(int code, git_repository *repository)
{
    if (!lastErrorIsSplitIndex())
        return vl_gitError(code);
    git_error_clear();
    VLGitBuffer path;
    const bool havePath =
        repository && git_repository_item_path(path.get(), repository, GIT_REPOSITORY_ITEM_INDEX) == 0;
    // The path lookup may itself have failed and set a new error; the result then carries a null
    // path.
    git_error_clear();
    return splitIndexError(havePath ? QFile::decodeName(path.data()) : QString());
}
