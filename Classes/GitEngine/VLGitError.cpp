/*
 * Turns a libgit2 return code into an Error with the message and class of the library's last
 * error. That state belongs to the calling thread and is cleared by the conversion, so convert
 * once, on the thread of the failed call and before another libgit2 call. The index variants add
 * the lock file's path when the index is locked.
 */
#include "VLGitError.h"

#include <git2.h>

#include <QFile>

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
    // The message was copied first, because clearing invalidates what last points to.
    git_error_clear();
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

Error indexLockError(int code, const QByteArray &indexPath)
{
    const git_error *last = git_error_last();
    // Other locks, such as those of references, give the same code, so the error class must name
    // the index too.
    if (code != GIT_ELOCKED || !last || last->klass != GIT_ERROR_INDEX || indexPath.isEmpty())
        return vl_gitError(code);
    return vl_gitError(code, QStringLiteral("The index is locked: the lock file '%1' exists").arg(QFile::decodeName(indexPath + ".lock")));
}

}  // namespace

Error vl_gitIndexError(int code, git_index *index)
{
    return indexLockError(code, index && git_index_path(index) ? QByteArray(git_index_path(index)) : QByteArray());
}

Error vl_gitIndexError(int code, git_repository *repository)
{
    const char *gitDirectory = repository ? git_repository_path(repository) : nullptr;
    // The repository path ends with a slash, so /repo/.git/ gives /repo/.git/index.
    return indexLockError(code, gitDirectory ? QByteArray(gitDirectory) + "index" : QByteArray());
}
