/*
 * Builds the world the repository list tests run in: stores kept in a temporary folder, real git
 * repositories on disk, and hosted repositories made up in memory. SetUp fills the shared members
 * first, since tracking and signing in work through them. The helpers that change a store wait for
 * the change to finish, so a test can build its view model straight afterwards.
 */
#include "RepositoryListTestSupport.h"

#include "OpenRepositoryTestSupport.h"

#include "APIUser.h"

#include <QDir>

void RepositoryListTest::SetUp()
{
    const auto stores = OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
    stateManager = stores.stateManager;
    repositoryTracker = stores.repositoryTracker;
    usageTracker = stores.usageTracker;
    // The clone manager gets the same tracker that track() uses, so both work on one set of
    // repositories.
    cloning = VLCloningRepositoriesManager::create(repositoryTracker);
}

QString RepositoryListTest::makeRepository(const QString &relativePath, const QString &remoteURL)
{
    const QString path = temp.filePath(relativePath);
    QDir().mkpath(path);
    const GitFixture repository = GitFixture::init(path);
    if (!remoteURL.isEmpty())
        repository.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remoteURL});
    return path;
}

VLRepositoryPtr RepositoryListTest::track(const QString &path)
{
    // run() returns once the signal has ended, so the count is final. EXPECT is used because an
    // ASSERT cannot return from a function with a result; callers get null when nothing was
    // recorded.
    const auto recorder = run(repositoryTracker->trackPotentialRepositoryAtURL(QUrl::fromLocalFile(path)));
    EXPECT_EQ(recorder.values.size(), 1u);
    return recorder.values.empty() ? nullptr : recorder.values.front();
}

void RepositoryListTest::signIn(const QString &login, const QStringList &names, const APIServer &server)
{
    auto user = std::make_shared<APIUser>();
    user->setLogin(login);
    user->setObjectID(login);
    user->setServer(server);
    QList<APIRepositoryPtr> repositories;
    for (const QString &name : names) {
        const QStringList parts = name.split(QLatin1Char('/'));
        // "other/bravo" splits into two parts and belongs to "other"; "alpha" is one part and
        // belongs to the login.
        repositories.append(parts.size() == 2 ? hosted(parts[0], parts[1], server) : hosted(login, name, server));
    }
    user->setRepositories(repositories);
    ASSERT_TRUE(stateManager->addUser(user).waitUntilCompleted());
}

APIRepositoryPtr RepositoryListTest::hosted(const QString &owner, const QString &name, const APIServer &server)
{
    auto repository = std::make_shared<APIRepository>();
    repository->setOwnerLogin(owner);
    repository->setName(name);
    repository->setServer(server);
    repository->setHTMLURL(QUrl(server.baseWebURL().toString() + QStringLiteral("/%1/%2").arg(owner, name)));
    repository->setHTTPSURL(QUrl(server.baseWebURL().toString() + QStringLiteral("/%1/%2.git").arg(owner, name)));
    return repository;
}

VLRepositoryListItemViewModel::Environment RepositoryListTest::recordingEnvironment(bool editorInstalled)
{
    // The closures copy the shared pointer, so the log outlives the fixture if an environment
    // does.
    const auto log = opened;
    VLRepositoryListItemViewModel::Environment environment;
    environment.openInTerminal = [log](const QString &path) {
        log->append(QStringLiteral("terminal ") + path);
        return true;
    };
    environment.openInFileManager = [log](const QUrl &url) {
        log->append(QStringLiteral("files ") + url.toLocalFile());
        return true;
    };
    environment.openInEditor = [log, editorInstalled](const QString &path) {
        log->append(QStringLiteral("editor ") + path);
        return editorInstalled;
    };
    environment.openWebPage = [log](const QUrl &url) {
        log->append(QStringLiteral("web ") + url.toString());
        return true;
    };
    return environment;
}
