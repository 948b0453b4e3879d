#include "VLCredentialRedaction.h"

#include <QRegularExpression>

namespace {

// A scheme, then ":" and the slashes: "//" as written, but browsers and curl also read back
// slashes and a single slash ("https:/\/", "https:\/\/" as JSON escapes it), so any run of them.
// The user part runs up to the last "@" of the authority, which ends at the first "/", "\", "?" or
// "#": a password may hold a raw "@" of its own, and none of it may be left standing. The user part
// also stops at the characters that end the text around a URL, so an "@" later in a path, a query
// or in prose is never taken for the host separator.
const QRegularExpression &userPartExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(\b([A-Za-z][A-Za-z0-9+.\-]*:[/\\]+)[^/\\?#\s@'"<>`]+@(?:[^/\\?#\s@'"<>`]*@)*)"));
    return expression;
}

// A password with raw blanks or tabs in it ("https://ada:my secret@host/"): the form above stops at
// the blank and would leave the rest standing. Blanks are only taken inside a password (after the
// user's ":") that ends in an "@" followed by a host and the end of the authority, so that prose
// after an address ("https://host:8443 (ada@work)") is left alone.
const QRegularExpression &blankPasswordExpression()
{
    static const QRegularExpression expression(QStringLiteral(
        R"(\b([A-Za-z][A-Za-z0-9+.\-]*:[/\\]+)[^/\\?#\s@'"<>`:]+:[^/\\?#\r\n'"<>`]*?[ \t][^/\\?#\r\n'"<>`]*@)"
        R"((?=[A-Za-z0-9.\-\[\]:]+(?:[/\\?#'"<>`\s]|$)))"));
    return expression;
}

// A token in a query ("?access_token=…", also after "&" or ";").
const QRegularExpression &accessTokenExpression()
{
    static const QRegularExpression expression(QStringLiteral(R"(([?&;]access_token=)[^&;#\s'"<>`]*)"),
                                               QRegularExpression::CaseInsensitiveOption);
    return expression;
}

// The scp-like address git takes for ssh ("user:password@host:path"), standing at the start of the
// text or after a blank, a quote or a bracket. "git@host:path" has no password and stays.
const QRegularExpression &scpLikeExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(R"((?<![^\s'"<>`(\[=,;])[^\s/\\@:'"<>`]+:[^\s/\\'"<>`]+@(?=[A-Za-z0-9][A-Za-z0-9.\-]*:))"));
    return expression;
}

}  // namespace

QString vl_stringByRedactingURLCredentials(const QString &text)
{
    if (text.isNull() || (!text.contains(u'@') && !text.contains(QLatin1String("access_token"), Qt::CaseInsensitive)))
        return text;
    QString redacted = text;
    redacted.replace(blankPasswordExpression(), QStringLiteral("\\1***@"));
    redacted.replace(userPartExpression(), QStringLiteral("\\1***@"));
    redacted.replace(scpLikeExpression(), QStringLiteral("***@"));
    redacted.replace(accessTokenExpression(), QStringLiteral("\\1***"));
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
