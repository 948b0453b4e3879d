#include "GitEngine/VLGitConnection.h"

#include "Bundle.h"
#include "GitEngine/VLGitError.h"
#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngine/VLTask.h"
#include "GitEngineTestSupport.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>

namespace {

QString resources(const QString &relativePath)
{
    return QDir(vl::resourcesPath()).filePath(relativePath);
}

class GitConnectionTest : public ::testing::Test {
protected:
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));

    VLGitConnectionPtr connect()
    {
        repository = repositoryFor(fixture);
        return VLGitConnection::create(repository);
    }
    VLRepositoryPtr repository;
};

}  // namespace

// ---- Environment

TEST(VLGitConnectionEnvironment, BuildsGitsEnvironmentFromTheApplications)
{
    const QString bin = resources(QStringLiteral("git/bin"));
    const QString core = resources(QStringLiteral("git/libexec/git-core"));
    const QString lfs = resources(QStringLiteral("git-lfs/bin"));
    const QString bundled = QStringList{bin, core, lfs}.join(u':');

    struct Case {
        const char *what;
        QMap<QString, QString> application;
        QString execPath;
        QString path;
    };
    // GIT_EXEC_PATH is git's own helper folder alone: git's shell scripts source files from it.
    const Case cases[] = {
        {"plain",
         {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
         core,
         bundled + QStringLiteral(":/usr/bin:/bin")},
        {"custom path first",
         {{QStringLiteral("PATH"), QStringLiteral("/usr/bin")},
          {QStringLiteral("VL_CUSTOM_PATH"), QStringLiteral("/opt/custom")}},
         core,
         QStringLiteral("/opt/custom:") + bundled + QStringLiteral(":/usr/bin")},
        {"empty PATH", {{QStringLiteral("PATH"), QString()}}, core, bundled},
        {"no PATH", {}, core, bundled},
        // An empty entry would put the current folder on git's path.
        {"empty custom path", {{QStringLiteral("VL_CUSTOM_PATH"), QString()}}, core, bundled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto environment = VLGitConnection::gitEnvironment(c.application);
        EXPECT_EQ(environment.value(QStringLiteral("GIT_EXEC_PATH")), c.execPath);
        EXPECT_EQ(environment.value(QStringLiteral("PATH")), c.path);
        EXPECT_EQ(environment.value(QStringLiteral("GITPERLLIB")),
                  resources(QStringLiteral("git/libexec/git-core/perl")));
        EXPECT_EQ(environment.value(QStringLiteral("GIT_TEMPLATE_DIR")),
                  resources(QStringLiteral("git/share/git-core/templates")));
        // git and ssh run the prompt under names of their own, so it knows who asks.
        const QDir beside(vl::executableDirectory());
        EXPECT_EQ(environment.value(QStringLiteral("GIT_ASKPASS")),
                  beside.filePath(QStringLiteral("vantrel-desktop-login")));
        EXPECT_EQ(environment.value(QStringLiteral("SSH_ASKPASS")),
                  beside.filePath(QStringLiteral("vantrel-desktop-login-ssh")));
        EXPECT_EQ(environment.value(QStringLiteral("SSH_ASKPASS_REQUIRE")), QStringLiteral("force"));
    }
}

// The credential prompt shows its dialog on the user's display and reads the keyring over the session
// bus: git's environment must hand both on to it.
TEST(VLGitConnectionEnvironment, KeepsWhatTheCredentialPromptNeeds)
{
    const QMap<QString, QString> application{
        {QStringLiteral("DISPLAY"), QStringLiteral(":7")},
        {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1")},
        {QStringLiteral("XAUTHORITY"), QStringLiteral("/home/ada/.Xauthority")},
        {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/run/user/1000/bus")},
        {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/1000")},
    };
    const auto environment = VLGitConnection::gitEnvironment(application);
    for (auto it = application.begin(); it != application.end(); ++it)
        EXPECT_EQ(environment.value(it.key()), it.value()) << it.key().toStdString();
}

TEST(VLGitConnectionEnvironment, DropsInjectedLibrariesAndEverythingThatPointsGitAtAnotherRepository)
{
    QMap<QString, QString> application{
        {QStringLiteral("HOME"), QStringLiteral("/home/someone")},
        {QStringLiteral("DISPLAY"), QStringLiteral(":7")},
        {QStringLiteral("DYLD_INSERT_LIBRARIES"), QStringLiteral("/tmp/x.dylib")},
        {QStringLiteral("LD_PRELOAD"), QStringLiteral("/tmp/x.so")},
        {QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8")},
        {QStringLiteral("LANGUAGE"), QStringLiteral("de")},
        {QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")},
    };
    for (const QString &variable : VLGitConnection::repositoryLocalEnvironmentVariables())
        application.insert(variable, QStringLiteral("/elsewhere"));
    const auto environment = VLGitConnection::gitEnvironment(application);
    EXPECT_EQ(environment.value(QStringLiteral("HOME")), QStringLiteral("/home/someone"));
    EXPECT_EQ(environment.value(QStringLiteral("DISPLAY")), QStringLiteral(":7"))
        << "the credential prompt needs the display";
    EXPECT_FALSE(environment.contains(QStringLiteral("DYLD_INSERT_LIBRARIES")));
    EXPECT_FALSE(environment.contains(QStringLiteral("LD_PRELOAD")));
    // Messages in English for the translation tables; the character set stays the user's.
    EXPECT_FALSE(environment.contains(QStringLiteral("LC_ALL")));
    EXPECT_FALSE(environment.contains(QStringLiteral("LANGUAGE")));
    EXPECT_EQ(environment.value(QStringLiteral("LC_MESSAGES")), QStringLiteral("C"));
    EXPECT_EQ(environment.value(QStringLiteral("LANG")), QStringLiteral("de_DE.UTF-8"));
    for (const QString &variable : VLGitConnection::repositoryLocalEnvironmentVariables())
        EXPECT_FALSE(environment.contains(variable)) << variable.toStdString() << " was passed on to git";
}

TEST(VLGitConnectionEnvironment, KnowsEveryRepositoryLocalVariableOfTheBundledGit)
{
    QProcess git;
    git.start(resources(QStringLiteral("git/bin/git")),
              {QStringLiteral("rev-parse"), QStringLiteral("--local-env-vars")});
    ASSERT_TRUE(git.waitForFinished(30000));
    const QStringList listed = QString::fromUtf8(git.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(listed.isEmpty());
    for (const QString &variable : listed)
        EXPECT_TRUE(VLGitConnection::repositoryLocalEnvironmentVariables().contains(variable))
            << "git lists " << variable.toStdString() << " as repository-local; it must not be passed on";
}

// ---- Running git

TEST(VLGitConnectionGit, ShellTasksRunTheBundledGitWithItsEnvironment)
{
    const auto task =
        VLGitConnection::shellTaskWithArguments({QStringLiteral("status"), QStringLiteral("--porcelain")});
    EXPECT_EQ(task->arguments(),
              (QStringList{QStringLiteral("git"), QStringLiteral("status"), QStringLiteral("--porcelain")}));
    EXPECT_EQ(task->launchURL().toLocalFile(), resources(QStringLiteral("git/bin/git")));
    ASSERT_TRUE(task->environmentVariables().has_value());
    EXPECT_EQ(task->environmentVariables()->value(QStringLiteral("GIT_EXEC_PATH")),
              VLGitConnection::gitEnvironment().value(QStringLiteral("GIT_EXEC_PATH")));
    EXPECT_EQ(task->inputBuffer(), VLTaskInputBuffer::nullDeviceBuffer());
}

TEST_F(GitConnectionTest, RunsGitInTheRepositorysFolderWhereverItMoved)
{
    fixture.commit(QStringLiteral("first"));
    const auto connection = connect();
    ASSERT_TRUE(QDir().rename(fixture.path(), temp.filePath(QStringLiteral("moved"))));
    const auto output = firstValueOf(
        connection->runShellWithArguments({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(QString::fromUtf8(output->trimmed()), temp.filePath(QStringLiteral("moved")));

    // git and git-lfs are found through the bundled folders on git's path.
    const auto version =
        firstValueOf(connection->runShellWithArguments({QStringLiteral("lfs"), QStringLiteral("version")}));
    ASSERT_TRUE(version.has_value());
    EXPECT_TRUE(version->startsWith("git-lfs/")) << version->toStdString();
}

TEST_F(GitConnectionTest, NeverRunsGitForAnotherRepositoryThanItsOwn)
{
    fixture.commit(QStringLiteral("first"));
    const auto connection = connect();
    // Started from inside another repository's hook, the application inherits its GIT_DIR.
    const GitFixture other = GitFixture::init(temp.filePath(QStringLiteral("other")));
    qputenv("GIT_DIR", QFile::encodeName(other.filePath(QStringLiteral(".git"))));
    qputenv("GIT_WORK_TREE", QFile::encodeName(other.path()));
    const auto output = firstValueOf(
        connection->runShellWithArguments({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}));
    qunsetenv("GIT_DIR");
    qunsetenv("GIT_WORK_TREE");
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(QString::fromUtf8(output->trimmed()), fixture.path());

    // A folder that is gone fails as missing; git does not run in the application's folder.
    ASSERT_TRUE(QDir(fixture.path()).removeRecursively());
    const Error error = errorOf(connection->runShellWithArguments({QStringLiteral("status")}));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), 268);
}

TEST_F(GitConnectionTest, GitFailuresArriveTranslated)
{
    fixture.commit(QStringLiteral("first"));
    const auto repository = repositoryFor(fixture);
    const Error error = errorOf(repository->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
        return connection->runShellWithArguments(
            {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("no-such-thing")});
    }));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    EXPECT_EQ(error.userInfoValue(VLRepositoryTerminationStatusErrorKey).toInt(), 128);
    EXPECT_EQ(error.userInfoValue(VLRepositoryShellCommandErrorKey).toStringList(),
              (QStringList{QStringLiteral("git"), QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                           QStringLiteral("no-such-thing")}));
}

// ---- Handles

TEST_F(GitConnectionTest, OpensTheRepositoryOnceAndKeepsIt)
{
    fixture.commit(QStringLiteral("first"));
    const auto connection = connect();
    const auto first = firstValueOf(connection->repositoryHandle());
    const auto second = firstValueOf(connection->repositoryHandle());
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(first->get(), second->get()) << "the second subscription opened the repository again";
    EXPECT_NE(VLGitConnection::create(repository)->repositoryHandle().first()->get(), first->get())
        << "a new connection opens the repository afresh";

    const auto gitDirectory = firstValueOf(connection->gitDirectoryURL());
    EXPECT_EQ(QDir(gitDirectory->toLocalFile()).canonicalPath(),
              QDir(fixture.filePath(QStringLiteral(".git"))).canonicalPath());
    EXPECT_EQ(firstValueOf(connection->gitDirectoryExists()), true);
}

// A repository deleted while work on it is under way: the work fails, and nothing of the handle is
// lost (libgit2 loses the object database it fails to load on first use; the sanitizer tree reports
// that as a leak at exit).
TEST_F(GitConnectionTest, WorkOnARepositoryDeletedAfterItWasOpenedFailsAndLosesNothing)
{
    fixture.commit(QStringLiteral("first"));
    const auto connection = connect();
    const auto handle = firstValueOf(connection->repositoryHandle());
    ASSERT_TRUE(handle && *handle);
    ASSERT_TRUE(QDir(fixture.path()).removeRecursively());
    EXPECT_LT(git_repository_head_detached(handle->get()), 0);
    git_error_clear();
    EXPECT_FALSE(errorOf(connection->currentBranch()).isNull());
}

TEST_F(GitConnectionTest, ADeletedFolderFailsAsMissingRepository)
{
    fixture.commit(QStringLiteral("first"));
    const auto connection = connect();
    ASSERT_TRUE(QDir(fixture.path()).removeRecursively());
    const Error error = errorOf(connection->repositoryHandle());
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), 268);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Missing repository"));
    EXPECT_EQ(error.localizedRecoverySuggestion(),
              QStringLiteral("Could not load repository data because the repository has moved on disk."));
    EXPECT_EQ(error.underlyingError().code(), 268) << "the failed path lookup is the underlying error";
    EXPECT_EQ(firstValueOf(connection->gitDirectoryExists()), false);
}

TEST_F(GitConnectionTest, AFolderThatIsNoRepositoryFailsWithTheOpenFailureUnderneath)
{
    const QString plain = temp.filePath(QStringLiteral("plain"));
    QDir().mkpath(plain);
    const auto connection = VLGitConnection::create(tracked(VLRepository::create(QUrl::fromLocalFile(plain))));
    const Error error = errorOf(connection->repositoryHandle());
    EXPECT_EQ(error.code(), 268);
    EXPECT_EQ(error.underlyingError().domain(), VLGitErrorDomain);
    EXPECT_EQ(error.underlyingError().code(), GIT_ENOTFOUND);
}

TEST_F(GitConnectionTest, HEADCommitIsTheCommitOfHEADAndFailsWithoutCommits)
{
    const auto connection = connect();
    const Error error = errorOf(connection->HEADCommit());
    EXPECT_EQ(error.domain(), VLGitErrorDomain);
    EXPECT_EQ(error.code(), GIT_EUNBORNBRANCH) << qrv_description(error).toStdString();

    const QString SHA = fixture.commit(QStringLiteral("first"));
    const auto commit = firstValueOf(VLGitConnection::create(repository)->HEADCommit());
    ASSERT_TRUE(commit && *commit);
    EXPECT_EQ(VLGitOID(*git_commit_id(commit->get())).SHA(), SHA);
}

TEST_F(GitConnectionTest, ReleasingAConnectionCompletesAllEightSubjects)
{
    auto connection = connect();
    auto completed = std::make_shared<std::atomic<int>>(0);
    std::vector<rx::Disposable> subscriptions;
    for (int kind = 0; kind < VLGitConnectionUpdateCount; ++kind)
        subscriptions.push_back(
            connection->updateSignal(VLGitConnectionUpdate(kind)).subscribeCompleted([completed] { ++*completed; }));
    subscriptions.push_back(connection->benchmarkCompleted().subscribeCompleted([completed] { ++*completed; }));
    EXPECT_EQ(completed->load(), 0);
    connection.reset();
    EXPECT_EQ(completed->load(), 8);
}

// ---- HEAD tests, branches and remotes

TEST_F(GitConnectionTest, TellsAnEmptyRepositoryAndAnUnbornHEAD)
{
    EXPECT_EQ(firstValueOf(connect()->isEmpty()), true);
    EXPECT_EQ(firstValueOf(connect()->isHEADUnborn()), true);
    fixture.commit(QStringLiteral("first"));
    EXPECT_EQ(firstValueOf(connect()->isEmpty()), false);
    EXPECT_EQ(firstValueOf(connect()->isHEADUnborn()), false);
    fixture.git(
        {QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("--orphan"), QStringLiteral("fresh")});
    EXPECT_EQ(firstValueOf(connect()->isEmpty()), false);
    EXPECT_EQ(firstValueOf(connect()->isHEADUnborn()), true);
}

TEST_F(GitConnectionTest, PicksTheDefaultRemote)
{
    struct Case {
        const char *what;
        QStringList remotes;  // name=url pairs, in configuration order
        QString expected;
    };
    const Case cases[] = {
        {"origin wins",
         {QStringLiteral("upstream=https://example.com/ada/notes.git"), QStringLiteral("backup=/srv/backup"),
          QStringLiteral("origin=/srv/origin")},
         QStringLiteral("origin")},
        {"then an owner and name",
         {QStringLiteral("backup=/srv/backup"), QStringLiteral("upstream=git@example.com:ada/notes.git")},
         QStringLiteral("upstream")},
        {"configuration order among equals",
         {QStringLiteral("zeta=https://example.com/a/b.git"), QStringLiteral("alpha=https://example.com/c/d.git")},
         QStringLiteral("zeta")},
        {"else the first", {QStringLiteral("backup=/srv/backup")}, QStringLiteral("backup")},
        {"no remote", {}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const GitFixture repo = GitFixture::init(folder.filePath(QStringLiteral("r")));
        for (const QString &remote : c.remotes)
            repo.git(
                {QStringLiteral("remote"), QStringLiteral("add"), remote.section(u'=', 0, 0), remote.section(u'=', 1)});
        const auto found = firstValueOf(VLGitConnection::create(repositoryFor(repo))->findDefaultRemote());
        ASSERT_TRUE(found.has_value()) << "findDefaultRemote must always send one value";
        EXPECT_EQ(found->has_value() ? (*found)->name() : QString(), c.expected);
    }
}

TEST_F(GitConnectionTest, FindsTheDefaultBranch)
{
    const QString first = fixture.commit(QStringLiteral("first"));
    // Without a remote: the first of the usual names that exists.
    fixture.git({QStringLiteral("branch"), QStringLiteral("-m"), QStringLiteral("topic")});
    fixture.git({QStringLiteral("branch"), QStringLiteral("trunk")});
    fixture.git({QStringLiteral("branch"), QStringLiteral("develop")});
    auto found = firstValueOf(connect()->findDefaultBranch());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->shortName(), QStringLiteral("develop"));
    EXPECT_EQ(found->branchType(), VLGitBranch::Type::Local);

    // The remote's HEAD wins over a local "master".
    fixture.git({QStringLiteral("branch"), QStringLiteral("master")});
    fixture.git(
        {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), QStringLiteral("/srv/none")});
    fixture.git({QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/main"), first});
    fixture.git({QStringLiteral("symbolic-ref"), QStringLiteral("refs/remotes/origin/HEAD"),
                 QStringLiteral("refs/remotes/origin/main")});
    found = firstValueOf(connect()->findDefaultBranch());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name(), QStringLiteral("origin/main"));
    EXPECT_EQ(found->shortName(), QStringLiteral("main"));
    EXPECT_EQ(found->remoteName(), QStringLiteral("origin"));
    EXPECT_EQ(found->branchType(), VLGitBranch::Type::Remote);
    EXPECT_EQ(found->targetOID()->SHA(), first);

    // Only "main", and no remote HEAD (pushed from `git init -b main`): that branch.
    TempDir other;
    const GitFixture onlyMain = GitFixture::init(other.filePath(QStringLiteral("r")));
    onlyMain.commit(QStringLiteral("first"));
    found = firstValueOf(VLGitConnection::create(repositoryFor(onlyMain))->findDefaultBranch());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->shortName(), QStringLiteral("main"));

    // None of the names: nothing at all.
    onlyMain.git({QStringLiteral("branch"), QStringLiteral("-m"), QStringLiteral("main"), QStringLiteral("topic")});
    EXPECT_TRUE(valuesOf(VLGitConnection::create(repositoryFor(onlyMain))->findDefaultBranch()).empty());
}

TEST_F(GitConnectionTest, LooksUpBranchesLocalFirstThenOnTheRemote)
{
    const QString first = fixture.commit(QStringLiteral("first"));
    fixture.git(
        {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), QStringLiteral("/srv/none")});
    fixture.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("fork"), QStringLiteral("/srv/fork")});
    for (const char *ref : {"refs/remotes/origin/feature", "refs/remotes/origin/both", "refs/remotes/fork/both",
                            "refs/remotes/fork/topic"})
        fixture.git({QStringLiteral("update-ref"), QString::fromLatin1(ref), first});
    fixture.git({QStringLiteral("branch"), QStringLiteral("both")});
    fixture.git({QStringLiteral("branch"), QStringLiteral("--set-upstream-to=origin/both"), QStringLiteral("both")});
    fixture.git({QStringLiteral("branch"), QStringLiteral("topic")});
    const auto connection = connect();

    struct Case {
        QString name;
        QString remote;
        QString expectedBranch;  // empty: fails with 280
    };
    const Case cases[] = {
        {QStringLiteral("feature"), QString(), QStringLiteral("origin/feature")},
        {QStringLiteral("both"), QString(), QStringLiteral("both")},
        {QStringLiteral("both"), QStringLiteral("origin"), QStringLiteral("both")},
        // The local branch's upstream is on origin, so on fork the remote-tracking branch counts.
        {QStringLiteral("both"), QStringLiteral("fork"), QStringLiteral("fork/both")},
        // A local branch without an upstream is accepted for any remote.
        {QStringLiteral("topic"), QStringLiteral("fork"), QStringLiteral("topic")},
        {QStringLiteral("missing"), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.name + u'@' + c.remote).toStdString());
        const auto signal = connection->branchWithName(c.name, c.remote);
        if (c.expectedBranch.isEmpty()) {
            const Error error = errorOf(signal);
            EXPECT_EQ(error.code(), 280);
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("Invalid branch"));
            EXPECT_EQ(error.localizedRecoverySuggestion(),
                      QStringLiteral("Branch \"missing\" does not exist in the repository."));
        } else {
            const auto branches = valuesOf(signal);
            ASSERT_EQ(branches.size(), 1u);
            EXPECT_EQ(branches.front().name(), c.expectedBranch);
        }
    }

    // Without any remote a missing branch is simply invalid.
    TempDir other;
    const GitFixture lonely = GitFixture::init(other.filePath(QStringLiteral("r")));
    lonely.commit(QStringLiteral("first"));
    EXPECT_EQ(errorOf(VLGitConnection::create(repositoryFor(lonely))->branchWithName(QStringLiteral("nope"))).code(),
              280);
}

TEST_F(GitConnectionTest, ABranchRecordNamesTheBranchAsPicked)
{
    const QString first = fixture.commit(QStringLiteral("first"));
    const QString second = fixture.commit(QStringLiteral("second"));
    fixture.git(
        {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), QStringLiteral("/srv/none")});
    fixture.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("fork"), QStringLiteral("/srv/fork")});
    // Each remote's branch is ahead of the local one of its name, which follows it or nothing.
    for (const char *ref : {"refs/remotes/origin/both", "refs/remotes/fork/topic", "refs/remotes/origin/only"})
        fixture.git({QStringLiteral("update-ref"), QString::fromLatin1(ref), second});
    for (const char *name : {"both", "topic"})
        fixture.git({QStringLiteral("branch"), QString::fromLatin1(name), first});
    fixture.git({QStringLiteral("branch"), QStringLiteral("--set-upstream-to=origin/both"), QStringLiteral("both")});
    const auto connection = connect();

    struct Case {
        QString name;
        QString remote;
        QString expectedBranch;  // empty: fails with 280
    };
    const Case cases[] = {
        // A remote's branch stays that branch, also where a local branch follows it or nothing.
        {QStringLiteral("both"), QStringLiteral("origin"), QStringLiteral("origin/both")},
        {QStringLiteral("topic"), QStringLiteral("fork"), QStringLiteral("fork/topic")},
        {QStringLiteral("topic"), QStringLiteral("origin"), QString()},
        // A local record is looked up as by name: the local branch, else the default remote's.
        {QStringLiteral("both"), QString(), QStringLiteral("both")},
        {QStringLiteral("only"), QString(), QStringLiteral("origin/only")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.name + u'@' + c.remote).toStdString());
        const auto signal = connection->branchNamedBy(*VLBranch::create(c.name, c.remote));
        if (c.expectedBranch.isEmpty()) {
            const Error error = errorOf(signal);
            EXPECT_EQ(error.code(), 280);
            EXPECT_EQ(error.localizedRecoverySuggestion(),
                      QStringLiteral("Branch \"origin/topic\" does not exist in the repository."));
        } else {
            const auto branches = valuesOf(signal);
            ASSERT_EQ(branches.size(), 1u);
            EXPECT_EQ(branches.front().name(), c.expectedBranch);
            EXPECT_EQ(branches.front().targetOID()->SHA(),
                      c.remote.isEmpty() && c.name == QLatin1String("both") ? first : second);
        }
    }
}

// ---- Merge analysis and references

TEST_F(GitConnectionTest, MergesBranchesInMemoryWithoutTouchingTheRepository)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "one\ntwo\nthree\n"}});
    fixture.git(
        {QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("theirs")});
    fixture.commit(QStringLiteral("theirs"), {{QStringLiteral("file.txt"), "one\nTHEIRS\nthree\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
    fixture.commit(QStringLiteral("ours"), {{QStringLiteral("file.txt"), "one\nOURS\nthree\n"}});
    fixture.git({QStringLiteral("branch"), QStringLiteral("contained"), QStringLiteral("main~1")});
    const QByteArray indexBefore = fixture.readFile(QStringLiteral(".git/index"));
    const auto connection = connect();
    const auto main = *firstValueOf(connection->branchWithName(QStringLiteral("main")));
    const auto theirs = *firstValueOf(connection->branchWithName(QStringLiteral("theirs")));
    const auto contained = *firstValueOf(connection->branchWithName(QStringLiteral("contained")));

    const auto conflicted = firstValueOf(connection->indexByMergingBranch(theirs, main));
    ASSERT_TRUE(conflicted && *conflicted);
    EXPECT_EQ(git_index_has_conflicts(conflicted->get()), 1) << "the same line changed on both sides should conflict";

    const auto clean = firstValueOf(connection->indexByMergingBranch(contained, main));
    ASSERT_TRUE(clean && *clean);
    EXPECT_EQ(git_index_has_conflicts(clean->get()), 0);
    EXPECT_EQ(fixture.readFile(QStringLiteral("file.txt")), QByteArray("one\nOURS\nthree\n"));
    EXPECT_EQ(fixture.readFile(QStringLiteral(".git/index")), indexBefore) << "the repository's index was written";

    // Unrelated histories merge against an empty base.
    fixture.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("--orphan"),
                 QStringLiteral("unrelated")});
    fixture.git({QStringLiteral("rm"), QStringLiteral("--quiet"), QStringLiteral("-rf"), QStringLiteral(".")});
    fixture.commit(QStringLiteral("unrelated"), {{QStringLiteral("other.txt"), "x\n"}});
    const auto unrelated = *firstValueOf(connection->branchWithName(QStringLiteral("unrelated")));
    const auto merged = firstValueOf(connection->indexByMergingBranch(unrelated, main));
    ASSERT_TRUE(merged && *merged);
    EXPECT_EQ(git_index_has_conflicts(merged->get()), 0);
    EXPECT_EQ(git_index_entrycount(merged->get()), 2u);

    // The merge base of a commit and its descendant is the commit; unrelated commits have none.
    const auto base = firstValueOf(connection->mergeBaseBetweenFirstOID(*contained.targetOID(), *main.targetOID()));
    ASSERT_TRUE(base && *base);
    EXPECT_EQ(VLGitOID(*git_commit_id(base->get())), *contained.targetOID());
    EXPECT_EQ(errorOf(connection->mergeBaseBetweenFirstOID(*unrelated.targetOID(), *main.targetOID())).code(),
              GIT_ENOTFOUND);
}

TEST_F(GitConnectionTest, LooksUpReferencesByName)
{
    fixture.commit(QStringLiteral("first"));
    const auto connection = connect();
    const auto head = firstValueOf(connection->lookUpRefWithName(QStringLiteral("HEAD")));
    ASSERT_TRUE(head && *head);
    EXPECT_EQ(git_reference_type(head->get()), GIT_REFERENCE_SYMBOLIC);
    EXPECT_STREQ(git_reference_symbolic_target(head->get()), "refs/heads/main");
    EXPECT_EQ(errorOf(connection->lookUpRefWithName(QStringLiteral("refs/heads/nope"))).code(), GIT_ENOTFOUND);
}

TEST_F(GitConnectionTest, NotesWorkingDirectoryChangesAtOnce)
{
    const auto connection = connect();
    int notes = 0;
    rx::ScopedDisposable subscription(
        connection->workingDirectoryUpdated().subscribeNext([&](const VLGitConnectionRef &sender) {
            EXPECT_EQ(sender.lock(), connection);
            ++notes;
        }));
    connection->noteWorkingDirectoryChanged();
    EXPECT_EQ(notes, 1);
}

TEST_F(GitConnectionTest, TimesOperationsOnlyWhenGitLoggingIsOn)
{
    fixture.commit(QStringLiteral("first"));
    const auto connection = connect();
    std::vector<VLBenchmarkRecord> records;
    rx::ScopedDisposable subscription(connection->benchmarkCompleted().subscribeNext(
        [&](const VLBenchmarkRecord &record) { records.push_back(record); }));
    valuesOf(connection->isEmpty());
    EXPECT_TRUE(records.empty()) << "timing records without LOG_GIT";

    qputenv("LOG_GIT", "1");
    const auto timed = connection->isEmpty();
    valuesOf(timed);
    valuesOf(timed);
    qunsetenv("LOG_GIT");
    std::vector<QString> names;
    for (const auto &record : records)
        names.push_back(record.first);
    EXPECT_EQ(std::count(names.begin(), names.end(), QStringLiteral("-isEmpty")), 2)
        << "each subscription of a timed operation sends one record under its name";
}

TEST_F(GitConnectionTest, TimingNamesOfCommandLinesHoldNoCredentials)
{
    fixture.commit(QStringLiteral("first"));
    const auto connection = connect();
    std::vector<VLBenchmarkRecord> records;
    rx::ScopedDisposable subscription(connection->benchmarkCompleted().subscribeNext(
        [&](const VLBenchmarkRecord &record) { records.push_back(record); }));
    qputenv("LOG_GIT", "1");
    const auto run = connection->runShellWithArguments({QStringLiteral("config"), QStringLiteral("remote.origin.url"),
                                                        QStringLiteral("https://ada:tok3n@vantrel.com/ada/notes.git")});
    qunsetenv("LOG_GIT");
    valuesOf(run);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records.front().first.contains(QStringLiteral("tok3n"))) << records.front().first.toStdString();
    EXPECT_TRUE(records.front().first.contains(QStringLiteral("https://***@vantrel.com/ada/notes.git")))
        << records.front().first.toStdString();
}
