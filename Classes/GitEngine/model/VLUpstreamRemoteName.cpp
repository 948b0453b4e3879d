/*
 * Returns a repository's owner login when it can serve as a remote name, and a null string
 * otherwise.
 */
#include "VLUpstreamRemoteName.h"

namespace {

bool isSafeRemoteName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'-') || name.startsWith(u'.') || name.endsWith(u'.')
        || name.endsWith(QLatin1String(".lock")) || name.contains(QLatin1String(".."))
        || name.contains(QLatin1String("@{")) || name == QLatin1String("@"))
        return false;
    // Checked per UTF-16 unit: letters beyond ASCII pass, while control characters, white space
    // and the listed punctuation refuse the whole name.
    for (QChar character : name) {
        const char16_t code = character.unicode();
        if (code < 0x20 || code == 0x7f || character.isSpace())
            return false;
        if (QStringView(u"/\\~^:?*[").contains(character))
            return false;
    }
    return true;
}

}  // namespace

QString vl_upstreamRemoteName(const APIRepository &repository)
{
    const QString login = repository.ownerLogin();
    return isSafeRemoteName(login) ? login : QString();
}
