/*
 * Checks that the resources path leads to the bundled git and git-lfs files, that git really
 * starts from there, and that the bundle reports its identifier and a version. The checks use the
 * real file system and start a real process, so the resources must be in place before the tests
 * run.
 */
#include "Bundle.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

TEST(Bundle, ResourcesHoldTheBundledProgramPaths)
{
    const QString resources = vl::resourcesPath();
    struct Entry {
        const char *path;
        bool folder;
    };
    for (const Entry &entry : {Entry{"git/bin/git", false}, Entry{"git/libexec/git-core", true},
                               Entry{"git/share/git-core/templates", true}, Entry{"git-lfs/bin/git-lfs", false}}) {
        const QFileInfo info(resources + u'/' + QString::fromUtf8(entry.path));
        EXPECT_TRUE(info.exists()) << entry.path << " does not resolve under " << resources.toStdString();
        // isDir is also false for a missing path, so the existence check above is needed for the
        // file entries.
        EXPECT_EQ(info.isDir(), entry.folder) << entry.path;
        if (!entry.folder) {
            EXPECT_TRUE(info.isExecutable()) << entry.path;
        }
    }
    QProcess git;
    git.start(resources + QStringLiteral("/git/bin/git"), {QStringLiteral("--version")});
    // This is also false when the program fails to start, so the test stops before reading output
    // that is not there.
    ASSERT_TRUE(git.waitForFinished(10000));
    EXPECT_TRUE(git.readAllStandardOutput().startsWith("git version"));
    EXPECT_TRUE(QFileInfo(resources + QStringLiteral("/git/libexec/git-core/git-remote-https")).exists());
}

TEST(Bundle, IdentifierAndVersion)
{
    EXPECT_EQ(vl::bundleIdentifier(), QStringLiteral("com.vantrel.Vantrel"));
    EXPECT_FALSE(vl::bundleVersion().isEmpty());
}
