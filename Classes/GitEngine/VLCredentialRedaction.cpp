#include "VLCredentialRedaction.h"

#include <QRegularExpression>

namespace {

// A scheme, "://", then a user part that runs up to the "@" before the host. The user part stops at
// the characters that end a URL's authority or the text around it, so an "@" later in a path or in
// prose is never taken for the host separator.
const QRegularExpression &userPartExpression()
{
    static const QRegularExpression expression(QStringLiteral(R"(\b([A-Za-z][A-Za-z0-9+.\-]*://)[^/\s@'"<>`]+@)"));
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
