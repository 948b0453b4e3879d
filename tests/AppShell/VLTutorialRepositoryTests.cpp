/*
 * Unpacks the tutorial archive into a support folder inside a temporary directory and checks what
 * is on disk afterwards. The fixture turns the two signal-returning calls into plain results: a
 * URL that is empty on failure, and a yes or no for edits. The tests then look at the folder
 * through git, file contents and directory listings. Success must give a whole fresh repository in
 * place of whatever stood there, and failure must leave the old folder as it was.
 */
#include "AppShell/VLTutorialRepository.h"

#include "GitEngine/VLTask.h"
#include "GitFixture.h"
#include "SignalValues.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A file that cannot be opened reads as empty, so a comparison with expected contents also fails
// when the file is missing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// The archive the build makes from Resources/tutorial-repository.
class TutorialRepositoryTest : public ::testing::Test {
protected:
    QString support() const { return temp.filePath(QStringLiteral("support")); }
    QString tutorial() const { return VLTutorialRepository::tutorialFolderPath(support()); }
    QString archive() const { return QStringLiteral(VANTREL_TUTORIAL_ARCHIVE); }

    // A result counts only when the signal sent exactly one URL. No value or several give an empty
    // URL, which the tests read as failure; the reason is in the error, if one was passed.
    QUrl unpack(const QString &archivePath, Error *error = nullptr)
    {
        const auto urls = valuesOf(VLTutorialRepository::unpackTutorialRepository(archivePath, support()), error);
        return urls.size() == 1 ? urls.front() : QUrl();
    }

    // True only for exactly one value of true. A signal that sends nothing also reads as false
    // here.
    bool hasEdits() { return valuesOf(VLTutorialRepository::hasEditsInTutorialFolder(support())) == std::vector{true}; }

    TempDir temp;
};

TEST_F(TutorialRepositoryTest, UnpacksACleanRepositoryIntoTheTutorialFolderOnly)
{
    writeFile(QDir(support()).filePath(QStringLiteral("localRepositories.plist")), "saved state");
    Error error;
    EXPECT_EQ(unpack(archive(), &error), QUrl::fromLocalFile(tutorial())) << error.localizedDescription().toStdString();

    const GitFixture repository(tutorial());
    // Porcelain status prints a line for each changed or untracked path, so empty output means a
    // clean working tree.
    EXPECT_EQ(repository.git({QStringLiteral("status"), QStringLiteral("--porcelain")}).text(), QString())
        << "the unpacked repository has no changes";
    EXPECT_EQ(repository.git({QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")}).text(),
              QStringLiteral("2"));
    EXPECT_TRUE(QFileInfo(QDir(tutorial()).filePath(QStringLiteral("README"))).isFile());
    EXPECT_FALSE(hasEdits());
    EXPECT_EQ(readFile(QDir(support()).filePath(QStringLiteral("localRepositories.plist"))), "saved state")
        << "a file beside the tutorial folder is left alone";
    // The Hidden flag matters: without it a leftover folder whose name starts with a dot would go
    // unnoticed.
    EXPECT_EQ(QDir(support()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("localRepositories.plist"), QStringLiteral("tutorial")}))
        << "no staging folder is left behind";
}

TEST_F(TutorialRepositoryTest, APersonsWorkIsSeenAndReplacedByAFreshCopy)
{
    struct Case {
        const char *name;
        std::function<void(const GitFixture &)> work;
    };
    const std::vector<Case> cases{
        {"changed file",
         [](const GitFixture &repository) {
             writeFile(QDir(repository.path()).filePath(QStringLiteral("README")), "mine\n");
         }},
        {"new file",
         [](const GitFixture &repository) {
             writeFile(QDir(repository.path()).filePath(QStringLiteral("notes/todo.txt")), "mine\n");
         }},
        {"commit",
         [](const GitFixture &repository) {
             repository.commit(QStringLiteral("Mine"), {{"mine.txt", "x"}});
         }},
        {"branch",
         [](const GitFixture &repository) {
             // The new branch points at the same commit and changes no file, so a look at the
             // working tree alone would miss it.
             repository.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"),
                             QStringLiteral("rain-jacket")});
         }},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        // Also clears away what the previous case left, so each case starts without edits.
        ASSERT_FALSE(unpack(archive()).isEmpty());
        const QByteArray original = readFile(QDir(tutorial()).filePath(QStringLiteral("README")));
        ASSERT_FALSE(hasEdits());
        each.work(GitFixture(tutorial()));
        EXPECT_TRUE(hasEdits());

        ASSERT_FALSE(unpack(archive()).isEmpty());
        EXPECT_FALSE(hasEdits()) << "the fresh copy has none of the work";
        EXPECT_EQ(readFile(QDir(tutorial()).filePath(QStringLiteral("README"))), original);
        // Unpacking over the old folder would restore README but leave added files behind; their
        // absence shows that the folder was replaced as a whole.
        EXPECT_FALSE(QFileInfo::exists(QDir(tutorial()).filePath(QStringLiteral("notes"))));
        EXPECT_FALSE(QFileInfo::exists(QDir(tutorial()).filePath(QStringLiteral("mine.txt"))));
    }
}

TEST_F(TutorialRepositoryTest, FailuresLeaveTheOldFolderAsItWas)
{
    ASSERT_FALSE(unpack(archive()).isEmpty());
    // This edit marks the old folder: if a failed attempt had replaced it, README would no longer
    // read "mine".
    writeFile(QDir(tutorial()).filePath(QStringLiteral("README")), "mine\n");
    const QString notAZip = temp.filePath(QStringLiteral("broken.zip"));
    writeFile(notAZip, "no zip at all");
    const QString noTutorialFolder = temp.filePath(QStringLiteral("other.zip"));
    {
        const QString staging = temp.filePath(QStringLiteral("other"));
        writeFile(QDir(staging).filePath(QStringLiteral("elsewhere/README")), "other\n");
        // Builds a valid zip whose top level holds "elsewhere" instead of the tutorial folder.
        // make_archive adds ".zip" by itself, so the last four characters are cut off first:
        // "other.zip" is passed as "other".
        ASSERT_EQ(QProcess::execute(
                      QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import shutil,sys; shutil.make_archive(sys.argv[1], 'zip', sys.argv[2])"),
                       noTutorialFolder.chopped(4), staging}),
                  0);
    }
    struct Case {
        const char *name;
        QString archivePath;
        QString domain;
        int code;
    };
    // The broken zip is reported in the task's own error domain, because the failure is a non-zero
    // exit status of the unpacking process. The other two failures carry the tutorial's domain.
    const std::vector<Case> cases{
        {"missing archive", temp.filePath(QStringLiteral("nowhere.zip")), VLTutorialRepositoryErrorDomain,
         VLTutorialRepositoryErrorArchiveMissing},
        {"not a zip", notAZip, VLTaskErrorDomain, VLTaskNonZeroExitStatus},
        {"no tutorial folder inside", noTutorialFolder, VLTutorialRepositoryErrorDomain,
         VLTutorialRepositoryErrorUnpacking},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        Error error;
        EXPECT_TRUE(unpack(each.archivePath, &error).isEmpty());
        EXPECT_EQ(error.domain(), each.domain);
        EXPECT_EQ(error.code(), each.code);
        EXPECT_EQ(readFile(QDir(tutorial()).filePath(QStringLiteral("README"))), "mine\n");
        EXPECT_EQ(QDir(support()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("tutorial")});
    }
}

TEST_F(TutorialRepositoryTest, ALinkInTheFoldersPlaceIsReplacedNotFollowed)
{
    const QString outside = temp.filePath(QStringLiteral("outside"));
    writeFile(QDir(outside).filePath(QStringLiteral("keep.txt")), "keep\n");
    // The link needs an existing parent folder; QFile::link does not create one.
    QDir().mkpath(support());
    ASSERT_TRUE(QFile::link(outside, tutorial()));

    EXPECT_FALSE(unpack(archive()).isEmpty());
    EXPECT_FALSE(QFileInfo(tutorial()).isSymLink());
    EXPECT_TRUE(QFileInfo(QDir(tutorial()).filePath(QStringLiteral("README"))).isFile());
    // Clearing the old contents through the link would have deleted this file.
    EXPECT_EQ(readFile(QDir(outside).filePath(QStringLiteral("keep.txt"))), "keep\n");
}

TEST_F(TutorialRepositoryTest, OverlappingRequestsUnpackOneAfterAnother)
{
    // Both start at once; the second sees the first's folder whole and replaces it whole.
    std::vector<Error> errors(4);
    std::vector<std::thread> threads;
    // Each thread writes to its own element of a vector that no longer grows, so the errors need
    // no lock. The loop variable is a reference, so the capture refers to the element itself and
    // stays valid after the iteration.
    for (Error &error : errors)
        threads.emplace_back(
            [&] { valuesOf(VLTutorialRepository::unpackTutorialRepository(archive(), support()), &error); });
    // The errors may be read only after all threads have been joined.
    for (std::thread &thread : threads)
        thread.join();
    for (const Error &error : errors)
        EXPECT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
    const GitFixture repository(tutorial());
    EXPECT_EQ(repository.git({QStringLiteral("status"), QStringLiteral("--porcelain")}).text(), QString());
    EXPECT_EQ(QDir(support()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("tutorial")});
}

TEST_F(TutorialRepositoryTest, NoFolderHasNoEdits)
{
    // Nothing was unpacked in this test, so the tutorial folder does not exist.
    EXPECT_FALSE(hasEdits());
}

}  // namespace
