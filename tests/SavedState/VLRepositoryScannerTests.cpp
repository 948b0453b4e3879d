/*
 * Runs the repository scanner over a throwaway folder tree and checks which repositories it
 * reports, in which order, and that it reports its end. The fixture's tests build folders and
 * links below one root, give the scanner a delegate that collects paths, and block in a bounded
 * wait until the end is reported. The found paths are compared only after that wait, as exact
 * lists, so a missing, extra, repeated or misplaced repository fails the test. The rule for
 * skipped names is checked separately, on plain paths.
 */
#include "QtPrinters.h"
#include "SavedState/VLRepositoryScanner.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// The scanner on a temporary tree: repositories at several depths, skipped and hidden folders, a
// ".git" file, symbolic links in a loop and out of the tree, and a folder that cannot be read.

namespace {

// Records the delegate calls; they must all arrive on the main thread.
class RecordingDelegate : public VLRepositoryScannerDelegate {
public:
    void scannerDidFindRepositoryAtURL(VLRepositoryScanner &, const QUrl &URL) override
    {
        // The lists have no lock, and the waiting test reads them on the main thread, so a call
        // from another thread would also be a data race.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        found << URL.toLocalFile();
    }
    void scannerDidFinishScanningURL(VLRepositoryScanner &, const QUrl &URL) override
    {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        finished << URL.toLocalFile();
    }
    QStringList found;
    QStringList finished;
};

// Implements only the end.
class EndOnlyDelegate : public VLRepositoryScannerDelegate {
public:
    void scannerDidFinishScanningURL(VLRepositoryScanner &, const QUrl &) override { ++ends; }
    int ends = 0;
};

}  // namespace

class VLRepositoryScannerTest : public ::testing::Test {
protected:
    QString path(const QString &relative) const { return temp.filePath(QStringLiteral("tree/") + relative); }

    // A folder with a ".git" folder in it.
    void makeRepository(const QString &relative) const
    {
        // mkpath creates the missing parents too, so a deeply nested repository takes one call. A
        // failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(QDir().mkpath(path(relative + QStringLiteral("/.git/objects"))));
    }

    // The target is stored as given and need not exist. A relative one is resolved from the folder
    // that holds the link: "../a/repository" in "b/again" leads to "a/repository".
    void link(const QString &target, const QString &relative) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }

    // Scans the tree and waits for the end.
    void scan(const std::shared_ptr<VLRepositoryScanner> &scanner)
    {
        // The delegate has to be in place before the scan starts, or early calls would have no
        // receiver.
        scanner->setDelegate(delegate);
        scanner->scanRepositoriesAtURL(QUrl::fromLocalFile(temp.filePath(QStringLiteral("tree"))));
        // The condition already holds if an earlier scan left an entry, so a test that scans twice
        // must clear the finished list in between.
        ASSERT_TRUE(waitUntil([&] { return !delegate->finished.isEmpty(); }, 30));
    }

    TempDir temp;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(VLRepositoryScannerTest, FindsRepositoriesBreadthFirstAndPassesOverWhatIsSkipped)
{
    makeRepository(QStringLiteral("a/b/c/deep"));  // three levels below
    makeRepository(QStringLiteral("z/near"));      // two levels below, listed after "a"
    // A repository inside another one is expected in the result, so the walk must go on below a
    // folder it has reported.
    makeRepository(QStringLiteral("z/near/inner"));
    makeRepository(QStringLiteral("top"));
    makeRepository(QStringLiteral("x/Library/hidden-by-name"));
    makeRepository(QStringLiteral("x/build/also-skipped"));
    makeRepository(QStringLiteral(".hidden/repository"));
    makeRepository(QStringLiteral("x/.dotted"));
    // Here ".git" is a plain file, not a folder; this path is absent from the expected list.
    QDir().mkpath(path(QStringLiteral("gitfile")));
    QFile gitFile(path(QStringLiteral("gitfile/.git")));
    ASSERT_TRUE(gitFile.open(QIODevice::WriteOnly));
    gitFile.write("gitdir: ../elsewhere\n");
    gitFile.close();

    scan(VLRepositoryScanner::scanner());
    // The order is by depth: the four lie one, two, three and four folders below the root. A
    // depth-first walk in name order would put "a/b/c/deep" first.
    EXPECT_EQ(delegate->found,
              (QStringList{path(QStringLiteral("top")), path(QStringLiteral("z/near")),
                           path(QStringLiteral("z/near/inner")), path(QStringLiteral("a/b/c/deep"))}));
    EXPECT_EQ(delegate->finished, QStringList{temp.filePath(QStringLiteral("tree"))});
}

TEST_F(VLRepositoryScannerTest, LinksStayInsideTheTreeAndCannotLoop)
{
    makeRepository(QStringLiteral("a/repository"));
    TempDir outside;
    QDir().mkpath(outside.filePath(QStringLiteral("elsewhere/.git")));
    link(QStringLiteral(".."), QStringLiteral("a/up"));                          // back to the top: a loop
    link(path(QStringLiteral("a")), QStringLiteral("a/self"));                   // to its own folder
    link(outside.filePath(QStringLiteral("elsewhere")), QStringLiteral("out"));  // out of the tree
    link(outside.path(), QStringLiteral("a/outside"));
    QDir().mkpath(path(QStringLiteral("b")));
    link(QStringLiteral("../a/repository"), QStringLiteral("b/again"));  // a repository reached twice
    link(QStringLiteral("no-such-folder"), QStringLiteral("b/dangling"));

    scan(VLRepositoryScanner::scanner());
    // One entry covers every link above: a loop or the second route through "b/again" would add
    // entries, and the outside repository would appear by its link or its own path.
    EXPECT_EQ(delegate->found, QStringList{path(QStringLiteral("a/repository"))});
}

TEST_F(VLRepositoryScannerTest, AFolderThatCannotBeReadIsPassedOver)
{
    makeRepository(QStringLiteral("locked/inside"));
    makeRepository(QStringLiteral("open/repository"));
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0), 0);
    // The super-user reads every folder: then the folder is read like any other.
    DIR *probe = ::opendir(QFile::encodeName(path(QStringLiteral("locked"))).constData());
    const bool readable = probe != nullptr;
    if (probe)
        ::closedir(probe);

    // A failed wait returns only from scan(), so the mode is still restored on the next line. That
    // comes before the result is checked, because the contents of a locked folder could not be
    // deleted.
    scan(VLRepositoryScanner::scanner());
    ::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0755);
    QStringList expected{path(QStringLiteral("open/repository"))};
    // Both repositories lie at the same depth and "locked" sorts before "open", hence the front of
    // the list.
    if (readable)
        expected.prepend(path(QStringLiteral("locked/inside")));
    EXPECT_EQ(delegate->found, expected);
}

TEST_F(VLRepositoryScannerTest, AStoppedScannerReportsOnlyTheEnd)
{
    makeRepository(QStringLiteral("repository"));
    const auto scanner = VLRepositoryScanner::scanner();
    // Stopping comes before the first scan, so the outcome does not depend on how far a running
    // scan had got.
    scanner->stop();
    scan(scanner);
    EXPECT_TRUE(delegate->found.isEmpty());
    EXPECT_EQ(delegate->finished.size(), 1);

    // Without this the second wait would end at once on the first scan's entry, and nothing would
    // be tested.
    delegate->finished.clear();
    scan(scanner);
    EXPECT_TRUE(delegate->found.isEmpty()) << "a stopped scanner stays stopped";
    EXPECT_EQ(delegate->finished.size(), 1);
}

TEST_F(VLRepositoryScannerTest, ADelegateGetsOnlyWhatItImplements)
{
    makeRepository(QStringLiteral("repository"));
    const auto endOnly = std::make_shared<EndOnlyDelegate>();
    const auto scanner = VLRepositoryScanner::scanner();
    scanner->setDelegate(endOnly);
    scanner->scanRepositoriesAtURL(QUrl::fromLocalFile(temp.filePath(QStringLiteral("tree"))));
    EXPECT_TRUE(waitUntil([&] { return endOnly->ends == 1; }, 30));
}

// The whole last name has to match, with its case: "Library" is skipped but "library" is not, and
// "Builder" does not count as "build".
TEST(VLRepositoryScannerSkipTest, SkipsExactNamesOnly)
{
    EXPECT_TRUE(VLRepositoryScanner::shouldSkipURL(QUrl::fromLocalFile(QStringLiteral("/home/ada/Library"))));
    EXPECT_TRUE(VLRepositoryScanner::shouldSkipURL(QUrl::fromLocalFile(QStringLiteral("/home/ada/src/build"))));
    EXPECT_FALSE(VLRepositoryScanner::shouldSkipURL(QUrl::fromLocalFile(QStringLiteral("/home/ada/library"))));
    EXPECT_FALSE(VLRepositoryScanner::shouldSkipURL(QUrl::fromLocalFile(QStringLiteral("/home/ada/Builder"))));
}
