#include "VLCloneDestination.h"

#include "QRVErrorExtensions.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>

bool vl_folderHoldsAnything(const QString &path)
{
    return !QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

Error vl_nonEmptyFolderError(const QString &path)
{
    const auto localized = [](const char *text) { return QCoreApplication::translate("Localizable", text); };
    return qrv_errorWithDomain(
        ErrorPOSIXDomain, ENOTEMPTY,
        {{ErrorLocalizedDescriptionKey, localized("The folder “%1” is not empty.").arg(QDir(path).dirName())},
         {ErrorLocalizedRecoverySuggestionKey, localized("Choose an empty folder or a new name to clone into.")},
         {ErrorFilePathKey, path}});
}

QString vl_cloneAllowedProtocols()
{
    return QStringLiteral("file:git:http:https:ssh");
}
