#include "GitEngine/VLTrash.h"

#include "LocalWritesTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

TEST(VLTrash, IsTheHomeTrashOfTheDataFolder)
{
    TempDir temp;
    ScopedHomeFolders homes(temp);
    EXPECT_EQ(VLTrash::homeTrashPath(), homes.trashPath());
    // A relative data folder is no data folder: the one under the home folder is used.
    homes.setDataHome(QStringLiteral("relative/share"));
    EXPECT_EQ(VLTrash::homeTrashPath(), temp.filePath(QStringLiteral("home/.local/share/Trash")));
}

TEST(VLTrash, KeepsLinksAsLinksAndRefusesWhatIsNoFile)
{
    TempDir temp;
    ScopedHomeFolders homes(temp);
    QDir().mkpath(temp.filePath(QStringLiteral("work/folder")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../elsewhere/target"), temp.filePath(QStringLiteral("work/link"))));

    Error error;
    const auto copyBytes =
        VLTrash::trashCopyOfItem(QFile::encodeName(temp.filePath(QStringLiteral("work/link"))), QByteArray(), &error);
    ASSERT_TRUE(copyBytes) << qrv_description(error).toStdString();
    const QString copy = QFile::decodeName(*copyBytes);
    EXPECT_EQ(QFileInfo(copy).symLinkTarget(),
              QFileInfo(QFileInfo(copy).absolutePath() + QStringLiteral("/../elsewhere/target")).absoluteFilePath())
        << "the link points where it pointed, not followed";

    const std::pair<const char *, int> refused[] = {{"work/folder", EISDIR}, {"work/missing", ENOENT}};
    for (const auto &[path, code] : refused) {
        Error failure;
        EXPECT_FALSE(VLTrash::trashCopyOfItem(QFile::encodeName(temp.filePath(QString::fromLatin1(path))), QByteArray(),
                                              &failure))
            << path;
        EXPECT_EQ(failure.domain(), ErrorPOSIXDomain) << path;
        EXPECT_EQ(failure.code(), code) << path;
    }
    EXPECT_EQ(QDir(homes.trashPath() + QStringLiteral("/info")).entryList(QDir::Files).size(), 1)
        << "refusals leave nothing behind";
}
