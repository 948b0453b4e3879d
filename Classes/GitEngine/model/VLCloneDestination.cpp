#include "VLCloneDestination.h"

#include "QRVErrorExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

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

Error vl_existingItemError(const QString &path)
{
    const auto localized = [](const char *text) { return QCoreApplication::translate("Localizable", text); };
    return qrv_errorWithDomain(
        ErrorPOSIXDomain, EEXIST,
        {{ErrorLocalizedDescriptionKey, localized("“%1” already exists.").arg(QFileInfo(path).fileName())},
         {ErrorLocalizedRecoverySuggestionKey, localized("Choose an empty folder or a new name to clone into.")},
         {ErrorFilePathKey, path}});
}

QString vl_suggestedCloneFolderName(const QString &name)
{
    const bool unsafe = name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\'))
        || std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    return unsafe ? QStringLiteral("repository") : name;
}

QString vl_cloneAllowedProtocols()
{
    return QStringLiteral("file:git:http:https:ssh");
}
