#include "VLGitError.h"

#include <git2.h>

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
