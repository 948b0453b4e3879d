/*
 * Builds what the text filter tests share: an emoji catalogue written as JSON into a temporary
 * folder, the usual abbreviations for it, and a hosted repository with a fixed server, owner and
 * name. The folder object writes its file while it is constructed, so a catalogue can be asked of
 * it from then on.
 */
#include "TextFilterTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString &path, const QByteArray &contents)
{
    // A fatal assertion returns from this helper alone, so after a failed open the caller runs on
    // with the test already marked as failed.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

}  // namespace

EmojiCatalogueFolder::EmojiCatalogueFolder(const QMap<QString, bool> &abbreviations)
{
    QJsonObject keys;
    for (auto it = abbreviations.cbegin(); it != abbreviations.cend(); ++it) {
        // An emoji for each abbreviation that has a picture; none for the others.
        keys.insert(it.key(), it.value() ? QJsonValue(QStringLiteral("\U0001F600")) : QJsonValue(false));
    }
    writeFile(folder.filePath(QStringLiteral("emoji.json")), QJsonDocument(keys).toJson());
}

VLEmojificationNexusPtr EmojiCatalogueFolder::catalogue() const
{
    return VLEmojificationNexus::catalogueInFolder(folder.path());
}

QMap<QString, bool> standardEmojiAbbreviations()
{
    return {{QStringLiteral("smile"), true}, {QStringLiteral("+1"), true}, {QStringLiteral("heart"), false}};
}

APIRepositoryPtr hostedRepository(const QUrl &htmlURL)
{
    auto repository = std::make_shared<APIRepository>();
    repository->setServer(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://vantrel.test"))));
    repository->setOwnerLogin(QStringLiteral("octo"));
    repository->setName(QStringLiteral("repo"));
    repository->setHTMLURL(htmlURL);
    return repository;
}
