/*
 * Loads icons from the library's resources by joining the prefix, a name and .svg; the pane icons
 * are fixed names passed through the same lookup.
 */
#include "QRVImageAdditions.h"

#include <QFile>

namespace {
// The library's resources live under its own identifier, apart from the program's.
const QString libraryResourcePrefix = QStringLiteral(":/com.vantrel.Quorval/");
}  // namespace

QIcon qrv_libraryImageNamed(const QString &name)
{
    const QString path = libraryResourcePrefix + name + QStringLiteral(".svg");
    // Checking first makes an unknown name a null icon, which a caller can test with isNull().
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QIcon qrv_preferencesGeneralIcon()
{
    return qrv_libraryImageNamed(QStringLiteral("qrv_preferencesGeneralIcon"));
}
QIcon qrv_preferencesAccountsIcon()
{
    return qrv_libraryImageNamed(QStringLiteral("qrv_preferencesAccountsIcon"));
}
QIcon qrv_preferencesAdvancedIcon()
{
    return qrv_libraryImageNamed(QStringLiteral("qrv_preferencesAdvancedIcon"));
}
