#include "GitEngine/VLRepository.h"

#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngineTestSupport.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <atomic>
#include <utime.h>

namespace {

QStringList args(std::initializer_list<const char *> arguments)
{
    QStringList list;
    for (const char *argument : arguments)
        list << QString::fromUtf8(argument);
    return list;
}

// Executes the command once it has ended its previous execution (an execution's signal ends just
// before the command counts it as done).
template <class In, class Out>
rx::Signal<Out> run(const rx::Command<In, Out> &command, const In &input)
{
    EXPECT_TRUE(waitUntil([&] { return command.isEnabled(); }, 10)) << "the command stays busy";
    return command.execute(input);
}
template <class Out>
rx::Signal<Out> run(const rx::Command<rx::Unit, Out> &command)
{
    return run(command, rx::Unit());
}

// How often a repository announced one kind of change.
struct RepositoryCounter {
    RepositoryCounter(const VLRepositoryPtr &repository, VLGitConnectionUpdate kind)
        : subscription(repository->updateSignal(kind).subscribeNext([count = count](const VLRepositoryPtr &) { ++*count; }))
    {
    }
    int value() const { return count->load(); }
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    rx::ScopedDisposable subscription;
};

// A bare repository on disk is the remote "origin"; "mine" and "theirs" are two clones of it, both
// on "main" with one shared commit of "a.txt". The engine works in "mine".
class SyncTest : public ::testing::Test {
protected:
    TempDir temp;
    GitFixture remote = GitFixture::init(temp.filePath(QStringLiteral("remote.git")), true);
    GitFixture mine = makeFirstClone();
    GitFixture theirs = makeClone(QStringLiteral("theirs"));
    VLRepositoryPtr repository = repositoryFor(mine);

    GitFixture makeFirstClone()
    {
        GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("mine")));
        setIdentity(fixture);
        fixture.commit(QStringLiteral("first"), {{QStringLiteral("a.txt"), "one\ntwo\nthree\n"}});
        fixture.git(args({"remote", "add", "origin", "--"}) << remote.path());
        fixture.git(args({"push", "--quiet", "--set-upstream", "origin", "main"}));
        return fixture;
    }
    GitFixture makeClone(const QString &name)
    {
        GitFixture fixture = GitFixture::clone(remote.path(), temp.filePath(name));
        setIdentity(fixture);
        return fixture;
    }
    // The engine's own git runs (merges, rebases) need an identity of the repository's own.
    static void setIdentity(const GitFixture &fixture)
    {
        fixture.git(args({"config", "user.name", "Engine"}));
        fixture.git(args({"config", "user.email", "engine@example.com"}));
    }

    QString sha(const GitFixture &fixture, const char *revision) const
    {
        return fixture.git(args({"rev-parse", "--verify", "--quiet", revision}), true).text();
    }
    QString theirsPushes(const QString &file, const QByteArray &contents)
    {
        const QString commit = theirs.commit(QStringLiteral("theirs: %1").arg(file), {{file, contents}});
        theirs.git(args({"push", "--quiet", "origin", "HEAD"}));
        return commit;
    }
};

}  // namespace

// ---- The push, pull and merge commands

TEST_F(SyncTest, PushCommandFailsWhenTheRemoteRejectsThePush)
{
    theirsPushes(QStringLiteral("t.txt"), "t\n");
    mine.commit(QStringLiteral("mine"), {{QStringLiteral("m.txt"), "m\n"}});
    RepositoryCounter pushed(repository, VLGitConnectionUpdate::PushCompleted);
    const Error error = errorOf(run(repository->pushCommand()));
    EXPECT_EQ(error.code(), VLRepositoryErrorPushRejected) << qrv_description(error).toStdString();
    EXPECT_TRUE(waitUntil([&] { return pushed.value() == 1; }, 10)) << "a failed push is announced too";
}

TEST_F(SyncTest, PullCommandMergesTheTrackingBranch)
{
    const QString remoteCommit = theirsPushes(QStringLiteral("t.txt"), "t\n");
    const QString localCommit = mine.commit(QStringLiteral("mine"), {{QStringLiteral("m.txt"), "m\n"}});
    valuesOf(run(repository->pullCommand()));
    EXPECT_EQ(sha(mine, "HEAD^1"), localCommit);
    EXPECT_EQ(sha(mine, "HEAD^2"), remoteCommit);
    EXPECT_EQ(sha(remote, "main"), remoteCommit) << "a pull pushes nothing";
}

TEST_F(SyncTest, MergeCommandReportsConflictsAsAnAnswer)
{
    mine.git(args({"checkout", "--quiet", "-b", "clean"}));
    mine.commit(QStringLiteral("clean"), {{QStringLiteral("c.txt"), "c\n"}});
    mine.git(args({"checkout", "--quiet", "-b", "clashing", "main"}));
    mine.commit(QStringLiteral("clashing"), {{QStringLiteral("a.txt"), "one\nclash\nthree\n"}});
    mine.git(args({"checkout", "--quiet", "main"}));
    mine.commit(QStringLiteral("main"), {{QStringLiteral("a.txt"), "one\nmain\nthree\n"}});

    EXPECT_EQ(firstValueOf(run(repository->mergeCommand(), VLBranch::create(QStringLiteral("clean")))), false);
    EXPECT_EQ(mine.git(args({"rev-list", "--count", "--merges", "HEAD"})).text(), QStringLiteral("1")) << "a merge commit, even where a fast-forward would do";
    EXPECT_EQ(firstValueOf(run(repository->mergeCommand(), VLBranch::create(QStringLiteral("clashing")))), true);
    EXPECT_FALSE(sha(mine, "MERGE_HEAD").isEmpty()) << "the conflicted merge stays for the user";

    // Inputs that name no branch end with an error.
    EXPECT_EQ(errorOf(run(repository->mergeCommand(), VLBranch::create(QStringLiteral("")))).code(), VLRepositoryErrorInvalidBranch);
    EXPECT_EQ(errorOf(run(repository->mergeCommand(), VLBranchPtr())).code(), VLRepositoryErrorInvalidBranch);
}

TEST_F(SyncTest, CommandsAreBusyWhileTheyRunAndReportTheirErrors)
{
    mine.git(args({"remote", "remove", "origin"}));
    const auto push = repository->pushCommand();
    EXPECT_TRUE(push.isEnabled());
    auto errors = std::make_shared<std::vector<Error>>();
    rx::ScopedDisposable errorSubscription(push.errors().subscribeNext([errors](const Error &error) { errors->push_back(error); }));

    // An exclusive operation that ends only when told holds the push back in the queue.
    rx::Subject<rx::Unit> release;
    rx::ScopedDisposable holding(repository->createExclusiveOperation([release](const VLExclusiveGitConnectionPtr &) {
                                                return release.signal();
                                            }).subscribe());
    const auto running = push.execute();
    EXPECT_TRUE(push.isExecuting());
    const Error refused = errorOf(push.execute());
    EXPECT_EQ(refused.domain(), rx::CommandErrorDomain) << "a second execution while the first runs";
    EXPECT_TRUE(repository->pullCommand().isEnabled()) << "the other commands are separate";
    release.sendCompleted();

    EXPECT_EQ(errorOf(running).code(), VLRepositoryErrorNoRemote);
    EXPECT_TRUE(waitUntil([&] { return !errors->empty(); }, 10));
    EXPECT_EQ(errors->front().code(), VLRepositoryErrorNoRemote);
    EXPECT_TRUE(waitUntil([&] { return push.isEnabled() && !push.isExecuting(); }, 10));
}
