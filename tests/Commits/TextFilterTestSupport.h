#pragma once

#include "APIRepository.h"
#include "Commits/VLEmojificationNexus.h"

#include "TempDir.h"

#include <QMap>
#include <QString>

// A small emoji catalogue in a temporary folder: "emoji.json" with the abbreviations as keys and an
// emoji as the value of each abbreviation that has a picture.
class EmojiCatalogueFolder {
public:
    // Abbreviation → whether it has a picture.
    explicit EmojiCatalogueFolder(const QMap<QString, bool> &abbreviations);

    QString path() const { return folder.path(); }
    VLEmojificationNexusPtr catalogue() const;

private:
    TempDir folder;
};

// What most filter tests use: "smile" and "+1" with pictures, "heart" without.
QMap<QString, bool> standardEmojiAbbreviations();

// A hosted repository "https://vantrel.test/octo/repo" of the Enterprise server at
// "https://vantrel.test".
APIRepositoryPtr hostedRepository(const QUrl &htmlURL = QUrl(QStringLiteral("https://vantrel.test/octo/repo")));
