#include "VLCredentialRedaction.h"

#include <QRegularExpression>

namespace {

// A scheme, "://", then a user part that runs up to the last "@" of the authority, which ends at the
// first "/", "?" or "#": a password may hold a raw "@" of its own, and none of it may be left
// standing. The user part also stops at the characters that end the text around a URL, so an "@"
// later in a path, a query or in prose is never taken for the host separator.
const QRegularExpression &userPartExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(\b([A-Za-z][A-Za-z0-9+.\-]*://)[^/?#\s@'"<>`]+@(?:[^/?#\s@'"<>`]*@)*)"));
    return expression;
}

}  // namespace

QString vl_stringByRedactingURLCredentials(const QString &text)
{
    if (text.isNull() || !text.contains(u'@'))
        return text;
    QString redacted = text;
    redacted.replace(userPartExpression(), QStringLiteral("\\1***@"));
    return redacted;
}

QStringList vl_argumentsByRedactingURLCredentials(const QStringList &arguments)
{
    QStringList redacted;
    redacted.reserve(arguments.size());
    for (const QString &argument : arguments)
        redacted.append(vl_stringByRedactingURLCredentials(argument));
    return redacted;
}
