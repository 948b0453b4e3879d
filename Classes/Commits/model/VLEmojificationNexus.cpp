/*
 * Loads a table from emoji names to emoji characters and serves picture addresses, images and a
 * search expression from it. An address carries only the name, so imageForURL takes the name back
 * out and looks it up in the shared catalogue before VLEmojiPictures supplies the image. The table
 * and the set of names are const from construction on; the expression is the one part built later,
 * under a once flag.
 */
#include "VLEmojificationNexus.h"

#include "Bundle.h"
#include "Log.h"
#include "VLEmojiPictures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

VLEmojificationNexusPtr VLEmojificationNexus::sharedInstance()
{
    // Threads that ask for the first time together wait for this one load.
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
    // Valid JSON with another top level, such as an array, leaves the parse error at NoError, so
    // it is tested separately and gets a reason of its own.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = parseError.error != QJsonParseError::NoError
            ? parseError.errorString()
            : QStringLiteral("the top level is not an object");
        VL_LOG(QStringLiteral("Error decoding emoji JSON file: %1").arg(reason));
        return nullptr;
    }
    QHash<QString, QString> emoji;
    const QJsonObject object = document.object();
    // toString() gives an empty text for a value that is no string, so such a name stays in the
    // set and in the expression.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        emoji.insert(it.key(), it.value().toString());
    return std::make_shared<const VLEmojificationNexus>(emoji);
}

namespace {

const QString pictureScheme = QStringLiteral("emoji");

QSet<QString> keysOf(const QHash<QString, QString> &emoji)
{
    QSet<QString> keys;
    keys.reserve(emoji.size());
    for (auto it = emoji.cbegin(); it != emoji.cend(); ++it)
        keys.insert(it.key());
    return keys;
}

}  // namespace

// The names are kept a second time as a set, so that allAbbreviations() can hand out a reference.
VLEmojificationNexus::VLEmojificationNexus(const QHash<QString, QString> &emojiByAbbreviation)
    : emoji(emojiByAbbreviation), abbreviations(keysOf(emojiByAbbreviation))
{}

std::optional<QUrl> VLEmojificationNexus::localURLForEmojiWithAbbreviation(const QString &abbreviation) const
{
    VL_ASSERT_MSG(!abbreviation.isNull(), QStringLiteral("abbreviation != nil"));
    // value() gives an empty text for an unknown name too, so this one test covers both cases.
    if (emoji.value(abbreviation).isEmpty())
        return std::nullopt;
    QUrl url;
    url.setScheme(pictureScheme);
    url.setPath(abbreviation);
    return url;
}

std::optional<QString> VLEmojificationNexus::abbreviationForURL(const QUrl &url)
{
    if (url.scheme() != pictureScheme || url.path().isEmpty())
        return std::nullopt;
    // setPath and path both work on decoded text by default, so a name with characters that a URL
    // escapes comes back unchanged.
    return url.path();
}

QImage VLEmojificationNexus::imageForAbbreviation(const QString &abbreviation, int pixels) const
{
    const QString characters = emoji.value(abbreviation);
    return characters.isEmpty() ? QImage() : VLEmojiPictures::picture(characters, pixels);
}

QImage VLEmojificationNexus::imageForURL(const QUrl &url, int pixels)
{
    const std::optional<QString> abbreviation = abbreviationForURL(url);
    const VLEmojificationNexusPtr catalogue = sharedInstance();
    // Another kind of address and a catalogue that failed to load both end in a null image.
    return abbreviation && catalogue ? catalogue->imageForAbbreviation(*abbreviation, pixels) : QImage();
}

QString VLEmojificationNexus::escapedAbbreviations() const
{
    QStringList escaped;
    // Escaping keeps a name such as "+1" literal; its plus would otherwise be read as a
    // quantifier.
    for (const QString &abbreviation : abbreviations)
        escaped << QRegularExpression::escape(abbreviation);
    // A fixed order, so that the pattern is the same from run to run.
    std::sort(escaped.begin(), escaped.end());
    return escaped.join(u'|');
}

// The once flag lets several threads ask a const catalogue together. An empty catalogue uses the
// flag up as well and leaves regex null. For the names "a" and "b" the pattern is ":(a|b):", so
// group 1 of a match is the name without its colons.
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
