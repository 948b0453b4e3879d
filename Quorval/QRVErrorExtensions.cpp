/*
 * Builds errors from a domain, a code and optional user info, derives new errors from existing
 * ones, and renders an error as text. Building and deriving both end in the first
 * qrv_errorWithDomain, which drops null placeholders, so callers may pass entries that have no
 * value. Deriving nests the original under the underlying-error key. The description follows that
 * nesting: it prints the main fields first and hands the rest to the describe helpers, which call
 * qrv_description again for errors found inside.
 */
#include "QRVErrorExtensions.h"

#include "QRVErrorRecoveryAttempter.h"
#include "QRVErrorRecoveryAttempting.h"

#include "Log.h"

#include <QStringList>
#include <QUrl>

const QString QRVProblemLevelErrorKey = QStringLiteral("QRVProblemLevelErrorKey");

bool qrv_isNullPlaceholder(const QVariant &value)
{
    // Two kinds of nothing count: a default-constructed QVariant and one that holds a nullptr. An
    // empty string or a 0 is a real value and stays.
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

Error qrv_errorWithDomain(const QString &domain, int code, const QVariantMap &optionalUserInfo)
{
    QVariantMap userInfo;
    for (auto entry = optionalUserInfo.begin(); entry != optionalUserInfo.end(); ++entry) {
        if (!qrv_isNullPlaceholder(entry.value()))
            userInfo.insert(entry.key(), entry.value());
    }
    return Error(domain, code, userInfo);
}

Error qrv_errorWithDomain(const QString &domain, int code,
                          const std::shared_ptr<QRVErrorRecoveryAttempting> &recoveryAttempter,
                          const QVariantMap &optionalUserInfo)
{
    if (!recoveryAttempter)
        return qrv_errorWithDomain(domain, code, optionalUserInfo);
    // The attempter's entries go in after the caller's, so they win over the same keys in
    // optionalUserInfo.
    QVariantMap userInfo = optionalUserInfo;
    userInfo.insert(ErrorLocalizedRecoveryOptionsKey, recoveryAttempter->localizedRecoveryOptionTitles());
    userInfo.insert(ErrorRecoveryAttempterKey, QVariant::fromValue(recoveryAttempter));
    return qrv_errorWithDomain(domain, code, userInfo);
}

Error qrv_errorByAddingOptionalUserInfo(const Error &error, const QVariantMap &additions)
{
    return qrv_errorByReplacingDomain(error, error.domain(), error.code(), additions);
}

Error qrv_errorByReplacingDomain(const Error &error, const QString &newDomain, int code, const QVariantMap &additions)
{
    VL_ASSERT(!newDomain.isEmpty());
    // Additions replace the error's own entries, and a null placeholder among them removes one,
    // because the final call filters the merged map: {a: 1, b: 2} with additions {b: null, c: 3}
    // gives a, c and the underlying error.
    QVariantMap userInfo = error.userInfo();
    for (auto entry = additions.begin(); entry != additions.end(); ++entry)
        userInfo.insert(entry.key(), entry.value());
    // Inserted last, so it replaces an underlying error from either map; the one the original
    // carried stays reachable through the original's user info.
    userInfo.insert(ErrorUnderlyingErrorKey, QVariant::fromValue(error));
    return qrv_errorWithDomain(newDomain, code, userInfo);
}

int qrv_problemLevel(const Error &error)
{
    // A missing level, or one that does not convert to a number, reads as 0.
    return error.userInfoValue(QRVProblemLevelErrorKey).toInt();
}

namespace {

// Text kept on one line: line breaks and the quote character are escaped.
QString quoted(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'"';
    for (const QChar character : text) {
        switch (character.unicode()) {
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        case '"':
            escaped += QStringLiteral("\\\"");
            break;
        // Escaped too, so that a backslash followed by an n in the text stays distinct from a real
        // line break.
        case '\\':
            escaped += QStringLiteral("\\\\");
            break;
        case 0x2028:
            escaped += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            escaped += QStringLiteral("\\u2029");
            break;
        default:
            escaped += character;
        }
    }
    escaped += u'"';
    return escaped;
}

QString describeValue(const QVariant &value);

QString describeMap(const QVariantMap &map)
{
    QStringList entries;
    // One arg call with both values fills the places in a single pass, so a key that holds "%2" is
    // not itself substituted.
    for (auto entry = map.begin(); entry != map.end(); ++entry)
        entries.append(QStringLiteral("%1 = %2;").arg(entry.key(), describeValue(entry.value())));
    return entries.isEmpty() ? QStringLiteral("{}") : QStringLiteral("{ %1 }").arg(entries.join(u' '));
}

QString describeList(const QVariantList &list)
{
    QStringList elements;
    for (const QVariant &element : list)
        elements.append(describeValue(element));
    return elements.isEmpty() ? QStringLiteral("()")
                              : QStringLiteral("( %1 )").arg(elements.join(QStringLiteral(", ")));
}

QString describeValue(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("(null)");
    if (value.typeId() == qMetaTypeId<Error>())
        return qrv_description(value.value<Error>());
    if (value.typeId() == qMetaTypeId<QRVErrorRecoveryAttemptingPtr>()) {
        const auto attempter = value.value<QRVErrorRecoveryAttemptingPtr>();
        if (const auto ours = std::dynamic_pointer_cast<QRVErrorRecoveryAttempter>(attempter))
            return ours->debugDescription();
        return QStringLiteral("<recovery attempter: %1>").arg(quintptr(attempter.get()), 0, 16);
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        return quoted(value.toString());
    case QMetaType::QByteArray:
        return QStringLiteral("<%1>").arg(QString::fromLatin1(value.toByteArray().toHex()));
    case QMetaType::QUrl:
        return value.toUrl().toString();
    case QMetaType::QVariantMap:
        return describeMap(value.toMap());
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return describeList(value.toList());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        break;
    }
    // Remaining types such as numbers use Qt's own conversion, so an int 12 prints as 12; a type
    // without one shows just its type name.
    if (value.canConvert<QString>())
        return value.toString();
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

}  // namespace

QString qrv_description(const Error &error)
{
    // A working copy: a field printed under its own label is taken out, so the userInfo part at
    // the end lists what is left.
    QVariantMap remainder = error.userInfo();
    QString text = QStringLiteral("Error { domain: %1, code: %2").arg(error.domain()).arg(error.code());

    // There is always a description: without one of its own the error gets a generic sentence.
    const QString description = error.localizedDescription();
    text += QStringLiteral(", description: ") + quoted(description);
    remainder.remove(ErrorLocalizedDescriptionKey);

    const QString suggestion = error.localizedRecoverySuggestion();
    if (!suggestion.isEmpty()) {
        text += QStringLiteral(", recoverySuggestion: ") + quoted(suggestion);
        remainder.remove(ErrorLocalizedRecoverySuggestionKey);
    }

    // A reason that the description already tells is not repeated; it stays in the remainder.
    const QString reason = error.localizedFailureReason();
    // With the description "Cannot open: disk full" and the reason "disk full" no failureReason is
    // printed, but a reason stored in the user info still shows up under userInfo.
    if (!reason.isEmpty() && !description.contains(reason)) {
        text += QStringLiteral(", failureReason: ") + quoted(reason);
        remainder.remove(ErrorLocalizedFailureReasonKey);
    }

    if (remainder.contains(ErrorUnderlyingErrorKey)) {
        text += QStringLiteral(", underlying error: ") + describeValue(remainder.value(ErrorUnderlyingErrorKey));
        remainder.remove(ErrorUnderlyingErrorKey);
    }

    if (!remainder.isEmpty())
        text += QStringLiteral(", userInfo: ") + describeMap(remainder);

    text += QStringLiteral(" }");
    return text;
}
