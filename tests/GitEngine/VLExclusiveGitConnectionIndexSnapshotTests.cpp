#include "GitEngine/VLIndexSnapshot.h"

#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngineTestSupport.h"
#include "TempDir.h"

#include <QFile>

namespace {

class IndexSnapshotTest : public ::testing::Test {
protected:
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLRepositoryPtr repository = repositoryFor(fixture);

    VLExclusiveGitConnectionPtr connect() const { return VLExclusiveGitConnection::create(repository); }
    QString indexPath() const { return fixture.filePath(QStringLiteral(".git/index")); }
    QByteArray indexFile() const { return fixture.readFile(QStringLiteral(".git/index")); }
    QString staged() const
    {
        return fixture.git({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}).text();
    }
    QString run(const QStringList &arguments) const { return fixture.git(arguments).text(); }
};

}  // namespace

TEST_F(IndexSnapshotTest, RestoringPutsBackTheStagedStateByteForByte)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "1\n"}, {QStringLiteral("b.txt"), "1\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "2\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("a.txt")});
    const QByteArray before = indexFile();

    const auto snapshot = firstValueOf(vl_snapshotIndex(connect()));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_TRUE(snapshot->existed);
    EXPECT_EQ(snapshot->bytes, before);

    // What a failed commit could leave: the staged file taken out, another one staged.
    fixture.git({QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--"), QStringLiteral("a.txt")});
    fixture.writeFile(QStringLiteral("b.txt"), "2\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("b.txt")});
    ASSERT_EQ(staged(), QStringLiteral("b.txt"));

    EXPECT_TRUE(valuesOf(vl_restoreIndex(connect(), *snapshot)).empty());
    EXPECT_EQ(indexFile(), before);
    EXPECT_EQ(staged(), QStringLiteral("a.txt"));
    EXPECT_FALSE(QFile::exists(indexPath() + QStringLiteral(".lock")));
}

TEST_F(IndexSnapshotTest, ASnapshotOfNoIndexRemovesTheIndex)
{
    ASSERT_FALSE(QFile::exists(indexPath()));
    const auto snapshot = firstValueOf(vl_snapshotIndex(connect()));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_FALSE(snapshot->existed);

    fixture.writeFile(QStringLiteral("new.txt"), "new\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("new.txt")});
    ASSERT_TRUE(QFile::exists(indexPath()));

    EXPECT_TRUE(valuesOf(vl_restoreIndex(connect(), *snapshot)).empty());
    EXPECT_FALSE(QFile::exists(indexPath()));
    EXPECT_EQ(run({QStringLiteral("status"), QStringLiteral("--porcelain")}), QStringLiteral("?? new.txt"));
}

TEST_F(IndexSnapshotTest, AHeldLockIsReportedAndNothingChanges)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "1\n"}});
    const auto snapshot = firstValueOf(vl_snapshotIndex(connect()));
    ASSERT_TRUE(snapshot.has_value());
    fixture.writeFile(QStringLiteral("a.txt"), "2\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("a.txt")});
    const QByteArray staged = indexFile();

    const QString lock = indexPath() + QStringLiteral(".lock");
    QFile lockFile(lock);
    ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly));
    lockFile.write("another git's work");
    lockFile.close();

    const VLIndexSnapshot kept = *snapshot;
    const Error error = errorOf(repository->createExclusiveOperation(
        [kept](const VLExclusiveGitConnectionPtr &connection) { return vl_restoreIndex(connection, kept); }));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Repository Is Locked"))
        << qrv_description(error).toStdString();
    EXPECT_TRUE(error.localizedRecoverySuggestion().contains(lock))
        << error.localizedRecoverySuggestion().toStdString();
    EXPECT_EQ(indexFile(), staged) << "the index is left as it was";
    EXPECT_EQ(fixture.readFile(QStringLiteral(".git/index.lock")), QByteArray("another git's work"))
        << "the other lock is not touched";
}

TEST_F(IndexSnapshotTest, AReferenceIsSetReplacedAndDeleted)
{
    const QString first = fixture.commit(QStringLiteral("first"), {{QStringLiteral("a.txt"), "1\n"}});
    const QString second = fixture.commit(QStringLiteral("second"), {{QStringLiteral("a.txt"), "2\n"}});
    const QString name = QStringLiteral("refs/vantrel/test-ref");
    const auto oid = [](const QString &SHA) { return *VLGitOID::fromSHA(SHA); };

    EXPECT_TRUE(valuesOf(vl_setReference(connect(), name, oid(first), QStringLiteral("keep"))).empty());
    EXPECT_EQ(run({QStringLiteral("rev-parse"), name}), first);
    EXPECT_TRUE(valuesOf(vl_setReference(connect(), name, oid(second), QStringLiteral("keep"))).empty());
    EXPECT_EQ(run({QStringLiteral("rev-parse"), name}), second);

    EXPECT_TRUE(valuesOf(vl_deleteReference(connect(), name, oid(first))).empty());
    EXPECT_EQ(run({QStringLiteral("rev-parse"), name}), second) << "a reference set again meanwhile is kept";
    EXPECT_TRUE(valuesOf(vl_deleteReference(connect(), name, oid(second))).empty());
    EXPECT_FALSE(
        fixture.git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"), name}, true).ok());
    EXPECT_TRUE(valuesOf(vl_deleteReference(connect(), name)).empty()) << "deleting a missing reference succeeds";
    EXPECT_EQ(run({QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)")}),
              QStringLiteral("refs/heads/main"));
}
