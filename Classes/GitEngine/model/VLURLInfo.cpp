#include "VLURLInfo.h"

#include "Log.h"

#include <QHash>

const QRegularExpression &VLURLInfo::URLRegex()
{
    // Possessive host and owner: a port or a third path segment makes the whole match fail instead
    // of being split some other way. The name is lazy so that a trailing ".git" stays outside it.
    static const QRegularExpression expression(
        QStringLiteral(
            R"(\A(?:git@|https?://|git://)?([^:|/]++)[:/]([0-9A-Za-z_\-\.]++)?/?([0-9A-Za-z_\-\.]+?)?(?:\.git)?\z)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    VL_ASSERT(expression.isValid());
    return expression;
}

std::optional<QVariantMap> VLURLInfo::URLComponentsFromString(const QString &string)
{
    if (string.isNull())
        return std::nullopt;
    const QRegularExpressionMatch match = URLRegex().match(string);
    if (!match.hasMatch() || !match.hasCaptured(1))
        return std::nullopt;
    QVariantMap components{{QStringLiteral("hostName"), match.captured(1)}};
    if (!match.hasCaptured(2))
        return components;
    components.insert(QStringLiteral("ownerName"), match.captured(2));
    if (!match.hasCaptured(3))
        return components;
    components.insert(QStringLiteral("repositoryName"), match.captured(3));
    return components;
}

std::optional<VLURLInfo> VLURLInfo::URLInfoWithString(const QString &string)
{
    const std::optional<QVariantMap> components = URLComponentsFromString(string);
    if (!components)
        return std::nullopt;
    VLURLInfo info;
    info.host = components->value(QStringLiteral("hostName")).toString();
    info.owner = components->value(QStringLiteral("ownerName")).toString();
    info.repository = components->value(QStringLiteral("repositoryName")).toString();
    return info;
}

size_t qHash(const VLURLInfo &info, size_t seed)
{
    return qHashMulti(seed, info.hostName(), info.ownerName(), info.repositoryName());
}
