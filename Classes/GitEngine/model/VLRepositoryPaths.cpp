#include "VLRepositoryPaths.h"

QByteArray vl_pathByAppendingPath(const QByteArray &folder, const QByteArray &relativePath)
{
    if (folder.isEmpty())
        return relativePath;
    if (folder.endsWith('/'))
        return folder + relativePath;
    return folder + '/' + relativePath;
}

QString vl_displayPath(const QByteArray &path)
{
    return path.isNull() ? QString() : QString::fromUtf8(path);
}

QUrl vl_fileURLWithPath(const QByteArray &absolutePath)
{
    // Percent-encoding every byte outside the unreserved set keeps bytes that are no UTF-8 as
    // they are; a text path would have turned them into replacement characters.
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + absolutePath.toPercentEncoding("/"), QUrl::StrictMode);
}

QByteArray vl_pathOfFileURL(const QUrl &fileURL)
{
    if (!fileURL.isLocalFile())
        return QByteArray();
    return QByteArray::fromPercentEncoding(fileURL.path(QUrl::FullyEncoded).toLatin1());
}
