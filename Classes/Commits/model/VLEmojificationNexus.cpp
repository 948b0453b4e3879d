#include "VLEmojificationNexus.h"

#include "Bundle.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

VLEmojificationNexusPtr VLEmojificationNexus::sharedInstance()
{
    static const VLEmojificationNexusPtr shared = catalogueInFolder(vl::resourcesPath());
    return shared;
}

VLEmojificationNexusPtr VLEmojificationNexus::catalogueInFolder(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("emoji.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        VL_LOG(QStringLiteral("Error loading emoji JSON file: %1").arg(file.errorString()));
        return nullptr;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = parseError.error != QJsonParseError::NoError
            ? parseError.errorString()
            : QStringLiteral("the top level is not an object");
        VL_LOG(QStringLiteral("Error decoding emoji JSON file: %1").arg(reason));
        return nullptr;
    }
    const QStringList keys = document.object().keys();
    return std::make_shared<const VLEmojificationNexus>(QSet<QString>(keys.cbegin(), keys.cend()),
                                                        QDir(folder).filePath(QStringLiteral("emoji")));
}

VLEmojificationNexus::VLEmojificationNexus(const QSet<QString> &abbreviations, const QString &imageFolder)
    : abbreviations(abbreviations), imageFolder(imageFolder)
{}

std::optional<QUrl> VLEmojificationNexus::localURLForEmojiWithAbbreviation(const QString &abbreviation) const
{
    VL_ASSERT_MSG(!abbreviation.isNull(), QStringLiteral("abbreviation != nil"));
    const QString path = QDir(imageFolder).filePath(abbreviation + QStringLiteral(".png"));
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

QString VLEmojificationNexus::escapedAbbreviations() const
{
    QStringList escaped;
    for (const QString &abbreviation : abbreviations)
        escaped << QRegularExpression::escape(abbreviation);
    // A fixed order, so that the pattern is the same from run to run.
    std::sort(escaped.begin(), escaped.end());
    return escaped.join(u'|');
}

std::shared_ptr<const QRegularExpression> VLEmojificationNexus::emojiRegex() const
{
    std::call_once(regexOnce, [this] {
        if (abbreviations.isEmpty())
            return;
        // Not compiled here: the filter searches with a sum of expressions built from this pattern,
        // and escaped abbreviations always make a valid one.
        regex = std::make_shared<QRegularExpression>(QStringLiteral(":(%1):").arg(escapedAbbreviations()),
                                                     QRegularExpression::UseUnicodePropertiesOption);
    });
    return regex;
}
