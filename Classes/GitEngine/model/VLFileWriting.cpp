/*
 * Replaces a file's contents in one step, names temporary files and builds the errors for failed
 * reads and writes. The functions keep no state between calls, and failures come back as Error
 * values.
 */
#include "VLFileWriting.h"

#include "Localized.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

std::optional<Error> vl_writeFileAtomically(const QString &path, const QByteArray &contents)
{
    QSaveFile file(path);
    // A failed or short write ends the chain before commit, the step that replaces the old file.
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
        return std::nullopt;
    const int code = file.error() == QFileDevice::PermissionsError ? 513 : 512;
    const Error error(
        ErrorCocoaDomain, code,
        {{ErrorLocalizedDescriptionKey,
          vl::localized("The file \u201c%1\u201d couldn\u2019t be saved.").arg(QFileInfo(path).fileName())},
         {ErrorLocalizedFailureReasonKey, file.errorString()},
         {ErrorFilePathKey, path}});
    // The error is built first, because cancelWriting puts an error of its own on the file.
    file.cancelWriting();
    return error;
}

QString vl_uniqueTemporaryFilePath(const QString &extension)
{
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!extension.isEmpty())
        name += u'.' + extension;
    // Absolute, so that the path never reads as an option of the program it is handed to.
    return QDir(QDir(QDir::tempPath()).absolutePath()).filePath(name);
}

Error vl_fileReadError(const QString &path, const QString &reason)
{
    const QFileInfo info(path);
    // Existence is tested first: a missing file is not readable either and would otherwise get
    // 257.
    const int code = !info.exists() ? 260 : !info.isReadable() ? 257 : 256;
    return Error(ErrorCocoaDomain, code,
                 {{ErrorLocalizedDescriptionKey,
                   vl::localized("The file \u201c%1\u201d couldn\u2019t be opened.").arg(info.fileName())},
                  {ErrorLocalizedFailureReasonKey, reason},
                  {ErrorFilePathKey, path}});
}
