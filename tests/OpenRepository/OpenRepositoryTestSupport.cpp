/*
 * Builds the state store, usage tracker and git repositories a test runs against, and at the end
 * waits for background work to let go of them. SetUp makes only the stores; a test then calls
 * makeRepositories and after it makeViewModel, because the view model is created over the
 * repository object the first call leaves in the fixture. commitMany needs just the clone, while
 * waitForCurrentTip reads the view model and so needs both calls.
 */
#include "OpenRepositoryTestSupport.h"

#include "Waiting.h"

#include "APIUser.h"
#include "Accounts/VLUsersController.h"

#include <QDir>

void OpenRepositoryTest::SetUp()
{
    const OpenRepositoryTestStores stores =
        OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
    stateManager = stores.stateManager;
    usageTracker = stores.usageTracker;
}

// A use count of 1 is the fixture's own pointer, and 0 means makeRepositories was not called. The
// wait's result is dropped, so running out of the 5 seconds does not fail the test.
void OpenRepositoryTest::TearDown()
{
    viewModel.reset();
    // Pipelines end with the view model; what they had started finishes on its own.
    waitUntil([this] { return repository.use_count() <= 1; }, 5.0);
}

void OpenRepositoryTest::makeRepositories()
{
    remote = GitFixture::init(temp.filePath(QStringLiteral("remote.git")), true);
    const GitFixture seed = GitFixture::init(temp.filePath(QStringLiteral("seed")));
    // The remote needs a commit on main before it is cloned; otherwise the clone would start on an
    // unborn branch.
    seed.commit(QStringLiteral("First"), {{QStringLiteral("README"), "hello\n"}});
    seed.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote.path()});
    seed.git({QStringLiteral("push"), QStringLiteral("origin"), QStringLiteral("main")});
    work = GitFixture::clone(remote.path(), temp.filePath(QStringLiteral("work")));
    repository = VLRepository::create(QUrl::fromLocalFile(work.path()));
    ASSERT_NE(repository, nullptr);
}

VLExistingRepositoryViewModel::Environment OpenRepositoryTest::environment()
{
    VLExistingRepositoryViewModel::Environment made;
    made.becameActive = becameActive.signal();
    // The callback shares ownership of the list, so it does not depend on the fixture's lifetime.
    const auto paths = revealedPaths;
    made.revealFile = [paths](const QString &path) {
        paths->append(path);
        return QFileInfo::exists(path);
    };
    return made;
}

VLExistingRepositoryViewModelPtr OpenRepositoryTest::makeViewModel()
{
    EXPECT_TRUE(waitUntil([this] { return !repository->defaultBranchName().isEmpty(); }));
    viewModel = VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, environment());
    return viewModel;
}

QStringList OpenRepositoryTest::commitMany(int count, const QString &prefix)
{
    // One fast-import run: each commit keeps its parent's tree, so the work tree stays clean.
    const QString branch = work.git({QStringLiteral("symbolic-ref"), QStringLiteral("HEAD")}).text();
    QByteArray stream;
    for (int index = 0; index < count; ++index) {
        // Encoded before it is measured, because the data line of fast-import gives a length in
        // bytes, not characters.
        const QByteArray message = QStringLiteral("%1 %2").arg(prefix).arg(index).toUtf8();
        stream += "commit " + branch.toUtf8() + "\n";
        stream += "mark :" + QByteArray::number(index + 1) + "\n";
        // Commits are one second apart, so their dates follow their order.
        stream += "committer Test <test@example.com> " + QByteArray::number(1700000000 + index) + " +0000\n";
        stream += "data " + QByteArray::number(message.size()) + "\n" + message + "\n";
        // Just the first commit names its parent; within one run fast-import puts each later
        // commit on the branch's latest one.
        if (index == 0)
            stream += "from " + work.head().toUtf8() + "\n";
        stream += "\n";
    }
    work.gitWithInput({QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream);
    // The limit applies before the reversal: for a count of 3 these are the three newest commits,
    // oldest first.
    const QString log = work.git({QStringLiteral("rev-list"), QStringLiteral("--reverse"), QStringLiteral("-n"),
                                  QString::number(count), QStringLiteral("HEAD")})
                            .text();
    return log.split(u'\n', Qt::SkipEmptyParts);
}

bool OpenRepositoryTest::waitForCurrentTip(const QString &sha)
{
    return waitUntil([this, sha] {
        const VLComparisonGraphPtr graph = viewModel->comparisonGraph().get();
        return graph && graph->currentBranch() && graph->currentBranch()->tipSHA() == sha;
    });
}

std::shared_ptr<VLUsersController> OpenRepositoryTest::signedInUsers(const QString &serverURL, const QString &login,
                                                                     const QString &token)
{
    VLUsersController::Environment usersEnvironment;
    usersEnvironment.stateManager = stateManager;
    usersEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
    usersEnvironment.saveUserCredentials = false;
    const auto users = VLUsersController::create(usersEnvironment);
    const APIServer server = APIServer::serverWithBaseURL(QUrl(serverURL));
    const VLClientPtr client =
        APIClient::authenticatedClient<VLClient>(APIUser::userWithRawLogin(login, server), token);
    // A sign-in that yields no user counts as failed, whatever the cause.
    if (users->fetchAndAddUserWithClient(client, false).toVector().empty())
        return nullptr;
    return users;
}
