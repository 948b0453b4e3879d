// The handler of "vantrel-mac:" links over a real state store, real repositories in the test's
// folder and a real clone from a bare repository; the windows are a recording stand-in.

#include "AppShell/VLURLProtocolHandler.h"
#include "CompanionPrograms/VLCommandLineLauncher.h"

#include "CountingUsageTracker.h"
#include "GitEngine/VLCloneDestination.h"
#include "GitEngine/VLFileLocation.h"
#include "GitFixture.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageCounts.h"
#include "SavedState/VLUserDefaults.h"
#include "StandardErrorCapture.h"
#include "TempDir.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "Tracking/VLRepositoryTracker.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A null repository gives a null string, which compares equal to "". Cleaning removes trailing
// slashes and dot segments, so paths can be compared as text.
QString pathOf(const VLRepositoryPtr &repository)
{
    return repository ? QDir::cleanPath(repository->fileLocation()->lastSeenFilePathURL().toLocalFile()) : QString();
}

// What the handler asked of the windows, and how the stand-in answers.
struct RecordedWindows {
    QList<QUrl> signIns;
    QStringList shownWindows;  // the repository's path, "" for the target window
    QStringList selected;
    QList<VLRepositoryLink> linksRun;
    QList<Error> errors;
    QStringList askedToTrack;
    // The answer that confirmTracking gives; a test sets it to false to play a user who declines.
    bool agreeToTrack = true;
    QList<std::pair<QString, QString>> askedToClone;  // suggested name, start folder
    QStringList addressesToClone;
    // The folder the clone sheet answers with. Left empty, the sheet ends without a value, as when
    // the user cancels.
    std::optional<QUrl> cloneDestination;
    // The window each step went to: the one each showWindowForRepository brought forward is a new
    // object, so a step that went elsewhere (or to none) is seen.
    std::vector<std::unique_ptr<QObject>> windowsShown;
    // These three lists hold the window passed to each step, in call order. A null entry means
    // that no window had been chosen for the link.
    QList<QObject *> selectedIn;
    QList<QObject *> askedToCloneIn;
    QList<QObject *> errorsIn;
    // Each link runner holds one of these while it lives.
    std::vector<std::weak_ptr<int>> runnerTokens;
};

// The recording stand-in for the windows.
VLURLProtocolHandler::Windows recordingWindows(const std::shared_ptr<RecordedWindows> &recorded)
{
    // Each callback shares ownership of the record, so it stays valid for as long as the handler
    // keeps the callback. Tests clear the record by assigning to the object and not by replacing
    // the pointer, so the callbacks go on writing to the record the test reads.
    VLURLProtocolHandler::Windows stand;
    stand.completeBrowserSignIn = [recorded](const QUrl &url) { recorded->signIns << url; };
    stand.showWindowForRepository = [recorded](const VLRepositoryPtr &repository) {
        recorded->shownWindows << pathOf(repository);
        // The record owns the new object, which lives until the record is reset, so its address
        // can be compared later.
        recorded->windowsShown.push_back(std::make_unique<QObject>());
        return VLURLProtocolHandler::LinkWindow(recorded->windowsShown.back().get());
    };
    stand.selectRepository = [recorded](const VLURLProtocolHandler::LinkWindow &window,
                                        const VLRepositoryPtr &repository) -> VLURLProtocolHandler::LinkRunner {
        recorded->selected << pathOf(repository);
        recorded->selectedIn << window.data();
        // The runner's capture becomes the sole strong owner of the token once this function
        // returns. The record holds a weak pointer, which expires as soon as the last copy of the
        // runner is destroyed, so a test can see when the handler has let go of it.
        const auto token = std::make_shared<int>(0);
        recorded->runnerTokens.push_back(token);
        return [recorded, token](const VLRepositoryLink &link) {
            recorded->linksRun << link;
            // An empty signal completes at once without a value, so the link's work counts as
            // ended straight away.
            return rx::Signal<rx::Unit>::empty();
        };
    };
    stand.presentError = [recorded](const VLURLProtocolHandler::LinkWindow &window, const Error &error) {
        recorded->errors << error;
        recorded->errorsIn << window.data();
    };
    stand.confirmTracking = [recorded](const QString &path) {
        recorded->askedToTrack << path;
        return rx::Signal<bool>::just(recorded->agreeToTrack);
    };
    stand.chooseCloneDestination = [recorded](const VLURLProtocolHandler::LinkWindow &window, const QString &name,
                                              const QString &start, const QString &address) {
        recorded->askedToClone.append({name, start});
        recorded->askedToCloneIn << window.data();
        recorded->addressesToClone << address;
        return recorded->cloneDestination ? rx::Signal<QUrl>::just(*recorded->cloneDestination)
                                          : rx::Signal<QUrl>::empty();
    };
    return stand;
}

// Builds the handler on a real state manager, repository tracker and cloning manager, with only
// windows, preferences and usage counting replaced. SetUp declares the launch finished, so links
// run at once unless a test makes its own handler.
class URLProtocolHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString support = temp.filePath(QStringLiteral("support"));
        QDir().mkpath(support);
        VLPersistentStateManager::Environment storeEnvironment;
        // Keeps the saved state inside the temporary directory, away from the state of the user
        // who runs the tests.
        storeEnvironment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        storeEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        stateManager = VLPersistentStateManager::create(storeEnvironment);
        // Waits until the still empty saved state has been read, so the tracker is created on a
        // settled store.
        ASSERT_TRUE(stateManager->readInSavedState().waitUntilCompleted());
        VLRepositoryTracker::Environment trackerEnvironment;
        trackerEnvironment.clientsByServer = [] { return VLClientsByServer(); };
        repositoryTracker = VLRepositoryTracker::create(stateManager, trackerEnvironment);
        cloning = VLCloningRepositoriesManager::create(repositoryTracker);
        usage = countingUsageTracker();
        preferences = std::make_shared<VLUserDefaults>(std::make_shared<VLInMemoryUserDefaults>());

        handler =
            VLURLProtocolHandler::create(cloning, usage, repositoryTracker, preferences, recordingWindows(windows));
        // Until this call the handler holds links back instead of running them.
        handler->setApplicationHasFinishedLaunching(true);
    }

    // Makes a repository with one commit and returns its canonical path. If the temporary
    // directory is reached through a symbolic link, the raw path could differ as text from the one
    // the handler reports.
    QString makeRepository(const QString &relativePath) const
    {
        const QString path = temp.filePath(relativePath);
        GitFixture::init(path).commit(QStringLiteral("first"), {{QStringLiteral("README.md"), "hello\n"}});
        return QFileInfo(path).canonicalFilePath();
    }
    VLRepositoryPtr track(const QString &path) const
    {
        // Tracks directly through the tracker, without the question a link would raise. Both the
        // optional and the pointer in it are checked, since either may be empty; on failure the
        // caller gets null.
        const auto tracked = repositoryTracker->trackPotentialRepositoryAtURL(QUrl::fromLocalFile(path)).first();
        EXPECT_TRUE(tracked && *tracked);
        return tracked.value_or(nullptr);
    }
    QStringList trackedPaths() const
    {
        // Takes the store's current list, not the record of the windows, so it shows what was
        // really tracked. A signal without a value counts as an empty list.
        QStringList paths;
        for (const VLRepositoryPtr &repository :
             stateManager->localRepositoriesSignal().first().value_or(VLLocalRepositories()))
            paths << pathOf(repository);
        return paths;
    }
    quint64 openedURLCount() const { return usage->usageCounts().count(VLUsageCounts::OpenedURL); }
    // The link of the launcher for a folder, escaped as it escapes it.
    static QString launcherLink(const QString &path) { return vl_openRepositoryLinkForPath(path); }
    // Waits until the link has ended in a selection or an error.
    bool waitForOutcome() const
    {
        return waitUntil([this] { return !windows->selected.isEmpty() || !windows->errors.isEmpty(); });
    }

    // Members are destroyed in reverse order: the handler goes first, then the services it was
    // given, and the directory with their files last.
    TempDir temp;
    VLPersistentStateManagerPtr stateManager;
    std::shared_ptr<VLRepositoryTracker> repositoryTracker;
    VLCloningRepositoriesManagerPtr cloning;
    std::shared_ptr<VLUsageTracker> usage;
    std::shared_ptr<VLUserDefaults> preferences;
    std::shared_ptr<RecordedWindows> windows = std::make_shared<RecordedWindows>();
    VLURLProtocolHandlerPtr handler;
};

}  // namespace

// ---- Parsing

TEST(URLProtocolHandlerParsing, EachPieceIsSplitOffFirstAndDecodedOnce)
{
    // An expected value of nullopt means that the link names no action, as when nothing stands
    // between the scheme and the next slash.
    struct Case {
        const char *link;
        std::optional<VLURLOptions> expected;
    };
    const QString action = VLURLProtocolHandlerActionKey;
    const QString path = VLURLProtocolHandlerPathKey;
    const QString openRepo = QStringLiteral("openRepo");
    // clang-format off
    const Case cases[] = {
        {"vantrel-mac://", std::nullopt},
        {"vantrel-mac:///tmp/x", std::nullopt},
        {"vantrel-mac://openRepo//home/u/repo", VLURLOptions{{action, openRepo}, {path, QStringLiteral("/home/u/repo")}}},
        // The launcher escapes blanks; a sender that did not still gets its folder.
        {"vantrel-mac://openRepo/%2Fhome%2Fu%2Fmy%20repo", VLURLOptions{{action, openRepo}, {path, QStringLiteral("/home/u/my repo")}}},
        {"vantrel-mac://openRepo//home/u/my repo", VLURLOptions{{action, openRepo}, {path, QStringLiteral("/home/u/my repo")}}},
        {"vantrel-mac://openRepo/https://vantrel.com/o/r?branch=topic&filepath=src/main.c",
         VLURLOptions{{action, openRepo}, {path, QStringLiteral("https://vantrel.com/o/r")},
                      {QStringLiteral("branch"), QStringLiteral("topic")}, {QStringLiteral("filepath"), QStringLiteral("src/main.c")}}},
        {"vantrel-mac://openRepo//p?branch=t&", VLURLOptions{{action, openRepo}, {path, QStringLiteral("/p")}, {QStringLiteral("branch"), QStringLiteral("t")}}},
        // Anything after a second "=" is dropped.
        {"vantrel-mac://openRepo//p?a=b=c", VLURLOptions{{action, openRepo}, {path, QStringLiteral("/p")}, {QStringLiteral("a"), QStringLiteral("b")}}},
        // A bad escape or escapes that are no UTF-8 lose only their own pair.
        {"vantrel-mac://openRepo//p?branch=%zz&filepath=x%2Fy", VLURLOptions{{action, openRepo}, {path, QStringLiteral("/p")}, {QStringLiteral("filepath"), QStringLiteral("x/y")}}},
        {"vantrel-mac://openRepo//p?%C3%28=1&pr=7", VLURLOptions{{action, openRepo}, {path, QStringLiteral("/p")}, {QStringLiteral("pr"), QStringLiteral("7")}}},
        // Escaped separators and an escaped "%" stay in the path.
        {"vantrel-mac://openRepo//a%26b%3Fc%3Dd%25e", VLURLOptions{{action, openRepo}, {path, QStringLiteral("/a&b?c=d%e")}}},
        {"vantrel-mac://openRepo//x%252Fy", VLURLOptions{{action, openRepo}, {path, QStringLiteral("/x%2Fy")}}},
        // The action and the path are the handler's own: an option of that name is left out,
        // escaped or not.
        {"vantrel-mac://openRepo//p?VLURLProtocolHandlerActionKey=other", VLURLOptions{{action, openRepo}, {path, QStringLiteral("/p")}}},
        {"vantrel-mac://openRepo//p?VLURLProtocolHandlerPathKey=/etc&branch=b", VLURLOptions{{action, openRepo}, {path, QStringLiteral("/p")}, {QStringLiteral("branch"), QStringLiteral("b")}}},
        {"vantrel-mac://openRepo/https://vantrel.com/o/r?VLURLProtocolHandler%50athKey=/home/u/.ssh", VLURLOptions{{action, openRepo}, {path, QStringLiteral("https://vantrel.com/o/r")}}},
        {"vantrel-mac://openrepo//p", VLURLOptions{{action, QStringLiteral("openrepo")}, {path, QStringLiteral("/p")}}},
    };
    // clang-format on
    for (const Case &test : cases) {
        SCOPED_TRACE(test.link);
        // Splitting comes before decoding, and decoding happens once. "/a%26b%3Fc%3Dd%25e"
        // therefore holds no separators while it is split and becomes "/a&b?c=d%e" afterwards, and
        // "/x%252Fy" becomes "/x%2Fy" and not "/x/y".
        const std::optional<VLURLOptions> options =
            VLURLProtocolHandler::actionOptionsFromURLString(QString::fromUtf8(test.link));
        // Stops on a mismatch, because both optionals are dereferenced below when the parsed one
        // has a value.
        ASSERT_EQ(options.has_value(), test.expected.has_value());
        if (options) {
            EXPECT_EQ(*options, *test.expected);
        }
    }
}

// An accepted address loses a trailing slash and ends in exactly one ".git": "owner/project/"
// becomes "owner/project.git", while "owner/project.git" stays as it is. The suggested folder name
// is the last piece without that ending, or "repository" where the piece would be hidden or lead
// elsewhere.
TEST(URLProtocolHandlerParsing, CloneSourcesAreWebAddressesOfGitsSafeTransportsOnly)
{
    struct Case {
        const char *address;
        const char *source;  // null: refused
        const char *name;
    };
    // clang-format off
    const Case cases[] = {
        {"https://vantrel.com/owner/project", "https://vantrel.com/owner/project.git", "project"},
        {"https://vantrel.com/owner/project.git", "https://vantrel.com/owner/project.git", "project"},
        {"https://vantrel.com/owner/project/", "https://vantrel.com/owner/project.git", "project"},
        {"ssh://git@vantrel.com/owner/tool", "ssh://git@vantrel.com/owner/tool.git", "tool"},
        // A name that would be a hidden folder, or one that leads elsewhere, is never suggested.
        {"https://vantrel.com/owner/..", "https://vantrel.com/owner/...git", "repository"},
        {"https://evil.test/x/.ssh", "https://evil.test/x/.ssh.git", "repository"},
        {"https://evil.test/x/%2Essh", "https://evil.test/x/.ssh.git", "repository"},
        {"https://evil.test/x/.git", "https://evil.test/x/.git", "repository"},
        {"https://evil.test/x/.bashrc.d", "https://evil.test/x/.bashrc.d.git", "repository"},
        {"https://evil.test/x/name.with.dots", "https://evil.test/x/name.with.dots.git", "name.with.dots"},
        {"ext::sh -c touch% /tmp/pwned", nullptr, nullptr},
        {"ext::sh", nullptr, nullptr},
        {"-u", nullptr, nullptr},
        {"--upload-pack=touch /tmp/pwned", nullptr, nullptr},
        {"../elsewhere", nullptr, nullptr},
        {"fd::17", nullptr, nullptr},
        {"https:/no-host", nullptr, nullptr},
    };
    // clang-format on
    for (const Case &test : cases) {
        SCOPED_TRACE(test.address);
        const VLURLProtocolHandler::CloneSource source =
            VLURLProtocolHandler::cloneSourceForURLString(QString::fromUtf8(test.address));
        if (!test.source) {
            // A refusal is told by the error's domain. The case then ends here, because its source
            // and name are null.
            EXPECT_EQ(source.error.domain(), VLURLProtocolHandlerErrorDomain);
            continue;
        }
        EXPECT_TRUE(source.error.isNull()) << qrv_description(source.error).toStdString();
        EXPECT_EQ(source.URLString, QString::fromUtf8(test.source));
        // Git would read an argument that starts with a dash as an option and not as an address.
        EXPECT_FALSE(source.URLString.startsWith(QLatin1Char('-')));
        EXPECT_EQ(source.suggestedName, QString::fromUtf8(test.name));
    }
}

// An unfit name is replaced as a whole and not repaired: "../.ssh" becomes "repository", not
// "ssh". Leading dots, either kind of slash, line breaks and an empty name are unfit, while inner
// dots and letters outside ASCII are kept.
TEST(CloneFolderNames, NoSuggestedNameIsHiddenOrLeadsElsewhere)
{
    const struct {
        QString name;
        QString suggested;
    } cases[] = {
        {QStringLiteral("project"), QStringLiteral("project")},
        {QStringLiteral("my-tool.js"), QStringLiteral("my-tool.js")},
        {QStringLiteral("ünïcode"), QStringLiteral("ünïcode")},
        {QStringLiteral(".ssh"), QStringLiteral("repository")},
        {QStringLiteral("."), QStringLiteral("repository")},
        {QStringLiteral(".."), QStringLiteral("repository")},
        {QString(), QStringLiteral("repository")},
        {QStringLiteral("../.ssh"), QStringLiteral("repository")},
        {QStringLiteral("a/b"), QStringLiteral("repository")},
        {QStringLiteral("a\\b"), QStringLiteral("repository")},
        {QStringLiteral("line\nbreak"), QStringLiteral("repository")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(vl_suggestedCloneFolderName(c.name), c.suggested);
    }
}

// ---- Handling links

TEST_F(URLProtocolHandlerTest, ActionsAreCountedOnlyWhenTheyNameOneAndUnknownOnesAreLogged)
{
    // Has to exist before the first link is handled, so that the silence about empty actions is
    // checked as well.
    StandardErrorCapture log;
    handler->handleURLString(QStringLiteral("vantrel-mac://"));
    handler->handleURLString(QStringLiteral("vantrel-mac:///tmp/x"));
    EXPECT_EQ(openedURLCount(), 0u);
    EXPECT_FALSE(log.text().contains(QStringLiteral("Unrecognized action"))) << "an empty action is silent";

    // Action names are case-sensitive: "openrepo" is not "openRepo". It still names an action, so
    // it is counted, and the log shows it with the prefix "cli_".
    handler->handleURLString(QStringLiteral("vantrel-mac://openrepo//tmp/x"));
    EXPECT_EQ(openedURLCount(), 1u);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Unrecognized action: cli_openrepo:"))) << log.text().toStdString();
    EXPECT_TRUE(windows->askedToTrack.isEmpty() && windows->selected.isEmpty() && windows->errors.isEmpty());
}

TEST_F(URLProtocolHandlerTest, BeforeLaunchingEndsOnlyTheLastActionIsHeldAndSignInCallbacksPassAtOnce)
{
    const QString first = makeRepository(QStringLiteral("first"));
    const QString second = makeRepository(QStringLiteral("second"));
    track(first);
    track(second);
    // Replaces the fixture's handler with one that has not been told that launching has ended. Its
    // windows have no way to ask about tracking or cloning, which folders already tracked must not
    // need.
    handler = VLURLProtocolHandler::create(cloning, usage, repositoryTracker, preferences, [this] {
        VLURLProtocolHandler::Windows stand = recordingWindows(windows);
        stand.confirmTracking = nullptr;
        stand.chooseCloneDestination = nullptr;
        return stand;
    }());

    // Three links arrive before launch ends. The first folder's link is held, the sign-in callback
    // passes straight through, and the second folder's link takes the held place of the first.
    handler->handleURLString(launcherLink(first));
    handler->handleURLString(QStringLiteral("vantrel-mac://oauth?code=abc&state=s1"));
    handler->handleURLString(launcherLink(second) + QStringLiteral("?branch=main"));
    ASSERT_EQ(windows->signIns.size(), 1);
    EXPECT_EQ(windows->signIns.first().query(), QStringLiteral("code=abc&state=s1"));
    EXPECT_EQ(openedURLCount(), 0u) << "held actions are counted when they run";
    EXPECT_TRUE(windows->selected.isEmpty());

    handler->setApplicationHasFinishedLaunching(true);
    ASSERT_TRUE(waitUntil([this] { return !windows->linksRun.isEmpty(); }));
    EXPECT_EQ(windows->selected, QStringList{second});
    EXPECT_EQ(windows->shownWindows, QStringList{second});
    EXPECT_EQ(windows->linksRun.first().branch, QStringLiteral("main"));
    // One count for three links: the replaced link never ran, and the sign-in callback is not
    // counted.
    EXPECT_EQ(openedURLCount(), 1u);
    // A second notice of the same state must find nothing left to run.
    handler->setApplicationHasFinishedLaunching(true);
    // The condition never holds, so the wait runs to its limit and leaves time for a wrong second
    // run to show.
    waitUntil([] { return false; }, 0.2);
    EXPECT_EQ(windows->selected.size(), 1) << "the held action ran once";
}

TEST_F(URLProtocolHandlerTest, ATrackedFolderIsShownWithoutAskingAndItsLinkRuns)
{
    const QString folder = makeRepository(QStringLiteral("code/project"));
    track(folder);
    // The options follow the escaped folder path. The file path is decoded once, so "src/a%20b.c"
    // reaches the link runner as "src/a b.c".
    handler->handleURLString(launcherLink(folder) + QStringLiteral("?pr=12&filepath=src/a%20b.c"));
    ASSERT_TRUE(waitUntil([this] { return !windows->linksRun.isEmpty(); }));
    EXPECT_TRUE(windows->askedToTrack.isEmpty());
    EXPECT_EQ(windows->shownWindows, QStringList{folder});
    EXPECT_EQ(windows->selected, QStringList{folder});
    EXPECT_EQ(windows->linksRun.first().pullRequest, QStringLiteral("12"));
    EXPECT_EQ(windows->linksRun.first().filePath, QStringLiteral("src/a b.c"));
    // An option that the link does not name stays null.
    EXPECT_TRUE(windows->linksRun.first().branch.isNull());
}

TEST_F(URLProtocolHandlerTest, EachLinkWorksInTheWindowItBroughtForwardAndIsLetGoWhenItsWorkEnds)
{
    const QString first = makeRepository(QStringLiteral("one"));
    const QString second = makeRepository(QStringLiteral("two"));
    track(first);
    track(second);
    // The second link is sent without waiting for the first, so a handler that kept one current
    // window for all links could mix them up.
    handler->handleURLString(launcherLink(first) + QStringLiteral("?branch=main"));
    handler->handleURLString(launcherLink(second));
    ASSERT_TRUE(waitUntil([this] { return windows->linksRun.size() == 2; }));
    ASSERT_EQ(windows->windowsShown.size(), 2u);
    // Both sizes are checked with ASSERT because the loop indexes into the lists.
    ASSERT_EQ(windows->selectedIn.size(), 2);
    // Each selection went to the window its own link brought forward, not to whichever is in front.
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(windows->selectedIn[index], windows->windowsShown[size_t(index)].get());
        EXPECT_EQ(windows->selected[index], windows->shownWindows[index]);
    }
    // What a window holds for a link (its runner) goes once the link's work has ended.
    EXPECT_TRUE(waitUntil([this] {
        // A runner that is still held somewhere keeps its token alive, and the wait would then run
        // out.
        return std::all_of(windows->runnerTokens.begin(), windows->runnerTokens.end(),
                           [](const std::weak_ptr<int> &token) { return token.expired(); });
    }));

    // An error goes to the front window when no window was chosen yet.
    handler->handleURLString(QStringLiteral("vantrel-mac://openRepo/") + temp.filePath(QStringLiteral("nowhere")));
    ASSERT_TRUE(waitUntil([this] { return !windows->errors.isEmpty(); }));
    EXPECT_EQ(windows->errorsIn, QList<QObject *>{nullptr});
}

TEST_F(URLProtocolHandlerTest, FoldersFromOutsideAskAsLinksDoOneAfterAnotherAndAreNotCountedAsLinks)
{
    const QString tracked = makeRepository(QStringLiteral("known"));
    track(tracked);
    const QString untracked = makeRepository(QStringLiteral("new"));
    const QString plain = temp.filePath(QStringLiteral("plain"));
    QDir().mkpath(plain);
    windows->agreeToTrack = false;
    // The three folders lead to three outcomes: the question that is declined, a selection without
    // a question, and an error.
    handler->openFolders({untracked, tracked, plain});
    // The folder that fails is the last in the list and the folders are taken in turn, so its
    // error shows that the two before it are done.
    ASSERT_TRUE(waitUntil([this] { return !windows->errors.isEmpty(); }));
    EXPECT_EQ(windows->askedToTrack, QStringList{untracked});
    EXPECT_EQ(windows->selected, QStringList{tracked}) << "the declined folder is not tracked, the tracked one shown";
    EXPECT_EQ(trackedPaths(), QStringList{tracked});
    ASSERT_EQ(windows->errors.size(), 1);
    EXPECT_EQ(windows->errors.first().localizedDescription(), QStringLiteral("Not a repository"));
    // Opening folders goes through the same questions as a link but must not raise the count of
    // opened links.
    EXPECT_EQ(openedURLCount(), 0u);

    *windows = RecordedWindows();
    windows->agreeToTrack = true;
    handler->openFolders({untracked});
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(windows->askedToTrack, QStringList{untracked});
    EXPECT_EQ(windows->selected, QStringList{untracked});
}

TEST_F(URLProtocolHandlerTest, AnUntrackedFolderIsTrackedOnlyWhenTheUserAgrees)
{
    const QString folder = makeRepository(QStringLiteral("code/new"));
    windows->agreeToTrack = false;
    handler->handleURLString(launcherLink(folder));
    ASSERT_TRUE(waitUntil([this] { return windows->askedToTrack.size() == 1; }));
    EXPECT_EQ(windows->askedToTrack.first(), folder);
    // Declining leaves no trace to wait for, so time has to pass before the absence of effects
    // means anything.
    waitUntil([] { return false; }, 0.3);
    EXPECT_TRUE(trackedPaths().isEmpty()) << "declined: nothing is tracked";
    EXPECT_TRUE(windows->selected.isEmpty());
    EXPECT_TRUE(windows->errors.isEmpty()) << "declining is no error";

    windows->agreeToTrack = true;
    // The same link asks again: the earlier refusal is not remembered.
    handler->handleURLString(launcherLink(folder));
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(windows->selected, QStringList{folder});
    EXPECT_EQ(trackedPaths(), QStringList{folder});
}

// With "t/a" and "t/a/b" both tracked, "t/a/b/c" belongs to the inner one, since the deepest match
// wins. "t/a/bc" belongs to the outer one: it begins with the text of "t/a/b" but is not inside
// that folder. "t" holds both and lies in neither, so nothing matches.
TEST_F(URLProtocolHandlerTest, APathInsideTrackedFoldersShowsTheInnermostByWholeFolderNames)
{
    const QString outer = makeRepository(QStringLiteral("t/a"));
    const QString inner = makeRepository(QStringLiteral("t/a/b"));
    QDir().mkpath(inner + QStringLiteral("/c"));
    QDir().mkpath(outer + QStringLiteral("/bc"));
    track(outer);
    track(inner);
    struct Case {
        QString path;
        QString shown;  // empty: the folder is no repository and no tracked one holds it
    };
    const Case cases[] = {
        {inner + QStringLiteral("/c"), inner},
        {inner + QStringLiteral("/c/../c/"), inner},
        {outer + QStringLiteral("/bc"), outer},
        {temp.filePath(QStringLiteral("t")), QString()},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.path.toStdString());
        *windows = RecordedWindows();
        // The lookup is checked by itself first and then through a whole link, which must reach
        // the same repository.
        EXPECT_EQ(pathOf(handler->bestMatchingRepositoryForPath(test.path)), test.shown);
        // The path is appended unescaped. It is absolute, so a double slash follows the action and
        // the path keeps its own leading slash.
        handler->handleURLString(QStringLiteral("vantrel-mac://openRepo/") + test.path);
        ASSERT_TRUE(waitForOutcome());
        EXPECT_TRUE(windows->askedToTrack.isEmpty());
        if (test.shown.isEmpty()) {
            ASSERT_EQ(windows->errors.size(), 1);
            EXPECT_EQ(windows->errors.first().localizedDescription(), QStringLiteral("Not a repository"));
        } else {
            EXPECT_EQ(windows->selected, QStringList{test.shown});
        }
    }
}

TEST_F(URLProtocolHandlerTest, HostileLinksRunNothingTheyName)
{
    // Folders whose names hold what a link uses as separators or escapes.
    const QString ampersand = makeRepository(QStringLiteral("odd/a&b=c?d"));
    // The percent sign is part of this folder's name. The launcher escapes it, and one decoding
    // gives the name back; a second would turn it into "x/y", another folder.
    const QString escaped = makeRepository(QStringLiteral("odd/x%2Fy"));
    const QString dots = makeRepository(QStringLiteral("odd/plain"));
    // Refused means that an error is presented. Nothing means that the link ends silently, with
    // neither a question nor an error.
    enum Outcome { AskedToTrack, Refused, Nothing };
    struct Case {
        QString link;
        Outcome outcome;
        QString askedToTrack = {};
    };
    const QString pwned = temp.filePath(QStringLiteral("pwned"));
    // The last four links name a real repository, yet their options get them refused before the
    // tracking question comes up. In "branch=--upload-pack=x" the part after the second equals
    // sign is dropped, which leaves a branch that starts with a dash. Two dots in a row are not
    // allowed in a git branch name.
    const Case cases[] = {
        {launcherLink(ampersand), AskedToTrack, ampersand},
        {launcherLink(escaped), AskedToTrack, escaped},
        {QStringLiteral("vantrel-mac://openRepo/") + temp.filePath(QStringLiteral("odd/x/../plain")), AskedToTrack,
         dots},
        {QStringLiteral("vantrel-mac://openRepo/ext::sh -c touch%20") + pwned, Refused},
        {QStringLiteral("vantrel-mac://openRepo/ext::sh%20-c%20touch%20") + pwned, Refused},
        {QStringLiteral("vantrel-mac://openRepo/-u"), Refused},
        {QStringLiteral("vantrel-mac://openRepo/-u%20touch%20") + pwned, Refused},
        // "=" makes this an option named "--upload-pack", so the link names no path at all.
        {QStringLiteral("vantrel-mac://openRepo/--upload-pack=touch%20") + pwned, Nothing},
        {QStringLiteral("vantrel-mac://openRepo/../../etc"), Refused},
        {launcherLink(dots) + QStringLiteral("?branch=--upload-pack=x"), Refused},
        {launcherLink(dots) + QStringLiteral("?branch=-u"), Refused},
        {launcherLink(dots) + QStringLiteral("?pr=1;touch"), Refused},
        {launcherLink(dots) + QStringLiteral("?branch=a..b"), Refused},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.link.toStdString());
        *windows = RecordedWindows();
        // Declining keeps the folders untracked from case to case, so later links to the same
        // folder do not find it tracked.
        windows->agreeToTrack = false;
        handler->handleURLString(test.link);
        switch (test.outcome) {
        case AskedToTrack:
            ASSERT_TRUE(waitUntil([this] { return !windows->askedToTrack.isEmpty(); }));
            // The path in the question is compared exactly, which shows that separators and
            // escapes in folder names survived the trip through the link.
            EXPECT_EQ(windows->askedToTrack, QStringList{test.askedToTrack});
            EXPECT_TRUE(windows->errors.isEmpty());
            break;
        case Refused:
            ASSERT_TRUE(waitUntil([this] { return !windows->errors.isEmpty(); }));
            EXPECT_TRUE(windows->askedToTrack.isEmpty());
            break;
        case Nothing:
            // This outcome gives no sign to wait for, so the wait simply runs to its limit.
            waitUntil([] { return false; }, 0.3);
            EXPECT_TRUE(windows->errors.isEmpty() && windows->askedToTrack.isEmpty());
            break;
        }
        EXPECT_TRUE(windows->askedToClone.isEmpty()) << "no clone is offered";
        EXPECT_TRUE(windows->selected.isEmpty());
    }
    EXPECT_TRUE(trackedPaths().isEmpty());
    // A command from one of the links would have created this file.
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("pwned"))));
}

TEST_F(URLProtocolHandlerTest, AWebAddressIsClonedIntoTheChosenFolderAndTheLinkRunsWhenTheCloneHasEnded)
{
    const GitFixture work = GitFixture::init(temp.filePath(QStringLiteral("work")));
    work.commit(QStringLiteral("first"), {{QStringLiteral("src/main.c"), "int main;\n"}});
    // The second argument makes this repository bare, so the push below can update its branch
    // without a working tree in the way.
    GitFixture::init(temp.filePath(QStringLiteral("remote/project.git")), true);
    work.git({QStringLiteral("push"), QStringLiteral("-q"), temp.filePath(QStringLiteral("remote/project.git")),
              QStringLiteral("main")});
    // A file address takes the place of a web address, so no network is needed. It leaves out the
    // ".git" of the real folder, which the handler has to add before it can clone.
    const QString address = QUrl::fromLocalFile(temp.filePath(QStringLiteral("remote/project"))).toString();
    const QString link = QStringLiteral("vantrel-mac://openRepo/") + address + QStringLiteral("?filepath=src/main.c");

    // Cancelled: nothing happens, no error. The sheet starts in the default folder, "~" expanded.
    preferences->setDefaultLocalPath(QStringLiteral("~/Projects"));
    // No clone destination is set yet, so the sheet ends without an answer, as if it had been
    // cancelled.
    handler->handleURLString(link);
    ASSERT_TRUE(waitUntil([this] { return windows->askedToClone.size() == 1; }));
    EXPECT_EQ(windows->askedToClone.first().first, QStringLiteral("project"));
    EXPECT_EQ(windows->askedToClone.first().second, QDir::homePath() + QStringLiteral("/Projects"));
    // No repository exists yet for this link, so the window is asked for with a null repository
    // and recorded as "".
    EXPECT_EQ(windows->shownWindows, QStringList{QString()}) << "the target window came forward first";
    waitUntil([] { return false; }, 0.3);
    EXPECT_TRUE(windows->errors.isEmpty());
    EXPECT_TRUE(trackedPaths().isEmpty());

    // A folder that holds the user's files is never replaced.
    const QString occupied = temp.filePath(QStringLiteral("clones/occupied"));
    QDir().mkpath(occupied);
    QFile keep(occupied + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("mine\n");
    keep.close();
    *windows = RecordedWindows();
    windows->cloneDestination = QUrl::fromLocalFile(occupied);
    handler->handleURLString(link);
    // The limit is raised to 60 because a real git process may be at work here.
    ASSERT_TRUE(waitUntil([this] { return !windows->errors.isEmpty(); }, 60));
    EXPECT_TRUE(QFileInfo::exists(occupied + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(windows->linksRun.isEmpty());

    // Chosen: the parent becomes the default folder, the clone is selected at once and the link
    // runs once the clone has ended.
    const QString destination = temp.filePath(QStringLiteral("clones/project"));
    *windows = RecordedWindows();
    windows->cloneDestination = QUrl::fromLocalFile(destination);
    handler->handleURLString(link);
    // Also stops on an error, so a failed clone is reported with its description at once instead
    // of running into the limit.
    ASSERT_TRUE(waitUntil([this] { return !windows->linksRun.isEmpty() || !windows->errors.isEmpty(); }, 60));
    ASSERT_TRUE(windows->errors.isEmpty()) << qrv_description(windows->errors.first()).toStdString();
    // The choice of "clones/occupied" already made "clones" the default folder although that clone
    // failed, so this sheet starts there and no longer in "~/Projects".
    EXPECT_EQ(windows->askedToClone.first().second, temp.filePath(QStringLiteral("clones")));
    EXPECT_EQ(preferences->defaultLocalPath(), temp.filePath(QStringLiteral("clones")));
    EXPECT_EQ(windows->selected.size(), 1);
    // Both sides are made canonical, since the selected path and the test's path may spell the
    // same folder differently.
    EXPECT_EQ(QFileInfo(windows->selected.first()).canonicalFilePath(), QFileInfo(destination).canonicalFilePath());
    EXPECT_EQ(windows->shownWindows, QStringList{QString()}) << "a clone's window is the target window";
    // front() below needs an element, so an empty list must stop the test here.
    ASSERT_EQ(windows->windowsShown.size(), 1u);
    EXPECT_EQ(windows->askedToCloneIn, QList<QObject *>{windows->windowsShown.front().get()})
        << "the sheet asks on the window brought forward";
    EXPECT_EQ(windows->selectedIn, QList<QObject *>{windows->windowsShown.front().get()})
        << "the clone is selected in that window";
    // The address on the sheet is the one with ".git" added, not the one written in the link.
    EXPECT_EQ(windows->addressesToClone,
              QStringList{QUrl::fromLocalFile(temp.filePath(QStringLiteral("remote/project.git"))).toString()})
        << "the sheet shows what is cloned";
    EXPECT_EQ(windows->linksRun.first().filePath, QStringLiteral("src/main.c"));
    EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/src/main.c"))) << "the clone had ended";
    QStringList canonical;
    for (const QString &path : trackedPaths())
        canonical << QFileInfo(path).canonicalFilePath();
    EXPECT_TRUE(canonical.contains(QFileInfo(destination).canonicalFilePath()));
}
