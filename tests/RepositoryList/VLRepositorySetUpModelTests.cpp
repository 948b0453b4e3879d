/*
 * Checks the models behind the ways a repository gets into the list: creating one, adding a
 * folder, locating a missing one, and following a clone. Where a tab needs the folder check and
 * the creation, a window model with blank content supplies them, so the work on disk is real while
 * the views are not. Input goes in through setters; properties and commands then settle, partly
 * through the main loop, and executed commands answer with signals that carry a value or an error.
 * User defaults live in memory and name the default folder for new repositories.
 */
#include "MainWindow/VLMainWindowModel.h"
#include "OpenRepository/VLRepositoryViewModel.h"
#include "QRVErrorExtensions.h"
#include "RepositoryList/VLAddLocalRepositoryViewModel.h"
#include "RepositoryList/VLCloneProgressViewModel.h"
#include "RepositoryList/VLCreateRepositoryViewModel.h"
#include "RepositoryList/VLMissingRepositoryViewModel.h"
#include "RepositoryListTestSupport.h"
#include "SavedState/VLUserDefaults.h"
#include "VLInMemoryUserDefaults.h"
#include "Extensions/VLSignalExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class VLRepositorySetUpTest : public RepositoryListTest {
protected:
    // The base part comes first because the rest builds on the fixture it prepares. The defaults
    // are held in memory, so a test that changes the default folder, as creating a repository
    // does, leaves the user's own settings alone.
    void SetUp() override
    {
        RepositoryListTest::SetUp();
        userDefaults = std::make_shared<VLUserDefaults>(std::make_shared<VLInMemoryUserDefaults>());
        userDefaults->setDefaultLocalPath(temp.filePath(QStringLiteral("projects")));
    }

    // The window model whose folder check and creation the tabs use.
    VLMainWindowModelPtr makeWindowModel()
    {
        // The window gets the fixture's own cloning and tracking objects, so its folder check and
        // creation act on the disk. The factories return blank models, and signals that end at
        // once, because these tests open no repository view.
        VLMainWindowModel::Content content;
        content.makeRepositoryList = [](const auto &, const auto &) {
            return std::shared_ptr<VLMainWindowRepositoryList>(std::make_shared<NoList>());
        };
        content.makeOpenRepositoryViewModel = [](const VLRepositoryPtr &) {
            return std::make_shared<VLRepositoryViewModel>();
        };
        content.makeMissingRepositoryViewModel = [](const VLRepositoryPtr &, const auto &, const auto &) {
            return std::make_shared<VLRepositoryViewModel>();
        };
        content.makeCloneProgressViewModel = [](const VLRepositoryPtr &) {
            return std::make_shared<VLRepositoryViewModel>();
        };
        content.uncommittedChangeCount = [](const VLRepositoryViewModelPtr &) { return rx::Signal<int>::just(0); };
        content.followLink = [](const VLRepositoryViewModelPtr &, const VLRepositoryLink &) {
            return rx::Signal<rx::Unit>::empty();
        };
        return VLMainWindowModel::create(cloning, usageTracker, repositoryTracker, content);
    }

    // A list with nothing selected: it reports null once, and a removal ends at once without a
    // value. makeWindowModel can use it before its declaration since member function bodies see
    // the whole class.
    struct NoList : VLMainWindowRepositoryList {
        rx::Signal<VLRepositoryPtr> selectedRepositoryValues() const override
        {
            return rx::Signal<VLRepositoryPtr>::just(nullptr);
        }
        void selectRepository(const VLRepositoryPtr &) override {}
        rx::Signal<rx::Unit> removeRepository(const VLRepositoryPtr &) override
        {
            return rx::Signal<rx::Unit>::empty();
        }
    };

    template <class T>
    static bool waitForValue(const rx::ReadOnlyProperty<T> &property, const T &value)
    {
        return waitUntil([&] { return property.get() == value; });
    }

    // Takes a snapshot of the command's state: take(1) ends the subscription after the first
    // value. If no value comes, the command counts as disabled. Callers wrap this in waitUntil
    // where the state depends on a check that may still be running.
    static bool commandEnabled(const auto &command)
    {
        // The enabled state reaches its followers through the main loop: take what is queued first.
        QCoreApplication::processEvents();
        auto recorder = std::make_shared<SignalRecorder<bool>>();
        recorder->subscribeTo(command.enabled().take(1));
        waitUntil([recorder] { return recorder->ended(); });
        return !recorder->values.empty() && recorder->values.back();
    }

    std::shared_ptr<VLUserDefaults> userDefaults;
};

}  // namespace

TEST(VLCreateRepositoryNames, SanitizingKeepsUnicodeWordCharacters)
{
    // Each refused character becomes one dash, and runs are not shortened: "a  b" with two spaces
    // gives "a--b", and "a/b:c?" gives "a-b-c-". Letters and digits of other scripts stay as they
    // are.
    const struct {
        QString name;
        QString sanitized;
    } cases[] = {
        {QStringLiteral("My Repo"), QStringLiteral("My-Repo")},
        {QStringLiteral("a  b"), QStringLiteral("a--b")},
        {QStringLiteral("ok.name-1_x"), QStringLiteral("ok.name-1_x")},
        {QStringLiteral("/"), QStringLiteral("-")},
        {QStringLiteral("a/b:c?"), QStringLiteral("a-b-c-")},
        {QString::fromUtf8("répo"), QString::fromUtf8("répo")},
        {QString::fromUtf8("re\u0301po"), QString::fromUtf8("re\u0301po")},  // a combining accent is a word character
        {QString::fromUtf8("日本語"), QString::fromUtf8("日本語")},
        {QString::fromUtf8("٣x"), QString::fromUtf8("٣x")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VLCreateRepositoryViewModel::sanitizedNameFromName(c.name), c.sanitized) << c.name.toStdString();
        const Error warning = VLCreateRepositoryViewModel::validateName(c.name);
        EXPECT_EQ(warning.isNull(), c.name == c.sanitized) << c.name.toStdString();
        if (!warning.isNull()) {
            EXPECT_EQ(warning.localizedDescription(), QStringLiteral("Will be created as %1").arg(c.sanitized));
            // This level marks a warning, which still lets the creation go on; the refusal of
            // names made of dots must have a different one.
            EXPECT_EQ(qrv_problemLevel(warning), -1);
        }
    }
}

TEST(VLCreateRepositoryNames, PathsShownAndReadBack)
{
    const QUrl projects = QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Projects"));
    const VLCreateRepositoryLocalPath shown =
        VLCreateRepositoryViewModel::localPathWithName(QStringLiteral("My Repo"), projects);
    EXPECT_EQ(shown.text, QStringLiteral("~/Projects/My-Repo"));
    // Counts the characters of the sanitized name at the end of the text, here the seven of
    // "My-Repo".
    EXPECT_EQ(shown.nameLength, 7);
    EXPECT_EQ(VLCreateRepositoryViewModel::localPathWithName(QString(), projects).text, QStringLiteral("~/Projects/"));
    const VLCreateRepositoryLocalPath slash =
        VLCreateRepositoryViewModel::localPathWithName(QStringLiteral("/"), projects);
    EXPECT_EQ(slash.text, QStringLiteral("~/Projects/-"));
    // The slash is shown as a dash, yet that dash does not count as a name, so the length is 0 and
    // not 1.
    EXPECT_EQ(slash.nameLength, 0);

    // The way back from typed text: "~" is expanded, and the last component becomes the name,
    // sanitized on the way. "~/Code/" ends with a slash, so it has a folder but an empty name.
    const struct {
        QString text;
        QString folder;
        QString name;
    } cases[] = {
        {QStringLiteral("~/Code/tool box"), QDir::homePath() + QStringLiteral("/Code"), QStringLiteral("tool-box")},
        {QStringLiteral("~/Code/"), QDir::homePath() + QStringLiteral("/Code"), QString()},
        {QStringLiteral("/srv/x"), QStringLiteral("/srv"), QStringLiteral("x")},
    };
    for (const auto &c : cases) {
        const auto [folder, name] = VLCreateRepositoryViewModel::directoryAndNameFromLocalPath(c.text);
        EXPECT_EQ(folder.toLocalFile(), c.folder) << c.text.toStdString();
        EXPECT_EQ(name, c.name) << c.text.toStdString();
    }
}

TEST_F(VLRepositorySetUpTest, CreateTabKeepsNamePathAndFolderInStep)
{
    // A check that completes without an error accepts the folder, so in this test the command's
    // state hangs on the name alone.
    const auto model = VLCreateRepositoryViewModel::create([](const QUrl &) { return rx::Signal<QVariant>::empty(); },
                                                           repositoryTracker, userDefaults);
    const QString projects = temp.filePath(QStringLiteral("projects"));
    EXPECT_EQ(model->directoryURL().get().toLocalFile(), projects);
    EXPECT_FALSE(commandEnabled(model->createRepositoryCommand()));

    model->setName(QStringLiteral("My Repo"));
    // The name keeps what was typed, space included, while the path and the warning already carry
    // the sanitized form.
    EXPECT_EQ(model->name().get(), QStringLiteral("My Repo"));
    EXPECT_TRUE(model->localPath().get().text.endsWith(QStringLiteral("/projects/My-Repo")));
    EXPECT_EQ(model->nameValidationError().get().localizedDescription(), QStringLiteral("Will be created as My-Repo"));
    EXPECT_TRUE(waitUntil([&] { return commandEnabled(model->createRepositoryCommand()); }));

    // The other direction: a typed path sets both the folder and the name. Here the name itself
    // comes back sanitized, as "tool-box", unlike after setName.
    model->setLocalPathText(temp.filePath(QStringLiteral("code/tool box")));
    EXPECT_EQ(model->directoryURL().get().toLocalFile(), temp.filePath(QStringLiteral("code")));
    EXPECT_EQ(model->name().get(), QStringLiteral("tool-box"));
    EXPECT_EQ(model->localPath().get().text, temp.filePath(QStringLiteral("code/tool-box")));

    model->setLocalPathText(temp.filePath(QStringLiteral("code/")));
    EXPECT_EQ(model->name().get(), QString());
    EXPECT_TRUE(waitUntil([&] { return !commandEnabled(model->createRepositoryCommand()); }));
}

TEST_F(VLRepositorySetUpTest, AStaleFolderCheckLosesToANewerOne)
{
    // Each check answers when the test says so.
    auto pending = std::make_shared<QMap<QString, rx::Subject<QVariant>>>();
    const auto model = VLCreateRepositoryViewModel::create(
        [pending](const QUrl &url) {
            // The copy in the map and the signal handed to the model share one source, so sending
            // through the map reaches the model. The folder path is the key, which keeps the two
            // checks apart.
            const rx::Subject<QVariant> answer;
            pending->insert(url.toLocalFile(), answer);
            return answer.signal();
        },
        repositoryTracker, userDefaults);
    model->setName(QStringLiteral("first"));
    model->setName(QStringLiteral("second"));
    const QString first = temp.filePath(QStringLiteral("projects/first"));
    const QString second = temp.filePath(QStringLiteral("projects/second"));
    // Both checks must have been asked for by now, without a wait. This also protects the lookups
    // below, where QMap's operator[] would quietly add an unconnected subject for an absent key.
    ASSERT_TRUE(pending->contains(first) && pending->contains(second));

    (*pending)[second].sendCompleted();
    EXPECT_TRUE(waitUntil([&] { return model->localPathValidationError().get().isNull(); }));
    (*pending)[first].sendError(
        Error(QStringLiteral("Test"), 7, {{ErrorLocalizedDescriptionKey, QStringLiteral("stale")}}));
    // Gives the late answer its chance to arrive; without this the next check could pass merely
    // because the stale error was still queued.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->localPathValidationError().get().isNull());
    EXPECT_TRUE(commandEnabled(model->createRepositoryCommand()));
}

TEST_F(VLRepositorySetUpTest, CreateTabMakesTheRepositoryAndRemembersItsFolder)
{
    const auto window = makeWindowModel();
    const QString code = temp.filePath(QStringLiteral("code"));
    QDir().mkpath(code);
    const auto model =
        VLCreateRepositoryViewModel::create(window->repositoryValidationBlock(), repositoryTracker, userDefaults);
    // Takes the place of the default folder "projects"; a successful creation must then store this
    // one as the new default.
    model->setDirectoryURL(QUrl::fromLocalFile(code));
    model->setName(QStringLiteral("My Repo"));
    ASSERT_TRUE(waitUntil([&] { return commandEnabled(model->createRepositoryCommand()); }));

    const auto created = run(model->createRepositoryCommand().execute());
    ASSERT_EQ(created.values.size(), 1u);
    EXPECT_TRUE(QDir(code + QStringLiteral("/My-Repo/.git")).exists());
    EXPECT_EQ(userDefaults->defaultLocalPath(), code);

    // The same place again is refused by the folder check, and the error shows under the path.
    model->setName(QStringLiteral("other"));
    // "My Repo" and "My-Repo" lead to the same path. The detour by "other" makes the path change
    // away and back, so the folder is checked again now that it holds a repository.
    model->setName(QStringLiteral("My-Repo"));
    ASSERT_TRUE(waitUntil([&] { return !model->localPathValidationError().get().isNull(); }));
    EXPECT_EQ(model->localPathValidationError().get().code(), VLMainWindowModelErrorRepositoryExists);
    EXPECT_FALSE(commandEnabled(model->createRepositoryCommand()));
}

TEST_F(VLRepositorySetUpTest, CreateTabRefusesNamesMadeOnlyOfDotsAndCreatesNothing)
{
    const auto window = makeWindowModel();
    // A chosen folder inside a plain parent: "." would make the chosen folder the repository, ".."
    // its parent.
    const QString parent = temp.filePath(QStringLiteral("parent"));
    const QString chosen = parent + QStringLiteral("/chosen");
    QDir().mkpath(chosen);
    const auto model =
        VLCreateRepositoryViewModel::create(window->repositoryValidationBlock(), repositoryTracker, userDefaults);
    model->setDirectoryURL(QUrl::fromLocalFile(chosen));

    // "..." is an ordinary folder name to the file system, but it falls under the same refusal as
    // the two special ones.
    for (const QString &name : {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("...")}) {
        SCOPED_TRACE(name.toStdString());
        model->setName(name);
        const Error refusal = model->nameValidationError().get();
        ASSERT_FALSE(refusal.isNull());
        EXPECT_EQ(refusal.localizedDescription(), QStringLiteral("“%1” cannot be the name of a repository").arg(name));
        EXPECT_FALSE(refusal.localizedRecoverySuggestion().isEmpty());
        EXPECT_NE(qrv_problemLevel(refusal), -1) << "a refusal, not a warning";
        EXPECT_FALSE(commandEnabled(model->createRepositoryCommand()));
        // Executing the command while it is disabled has to report an error, not end silently.
        EXPECT_FALSE(run(model->createRepositoryCommand().execute()).errors.empty());

        // Asked directly, the creation refuses as well.
        const auto created = run(model->createRepositoryWithName(name, QUrl::fromLocalFile(chosen)));
        // This call goes past the command and its enabled state, so the refusal must also sit in
        // the creation itself.
        EXPECT_TRUE(created.values.empty());
        ASSERT_EQ(created.errors.size(), 1u);
        EXPECT_EQ(created.errors.front().code(), VLCreateRepositoryErrorUnusableName);
    }
    // One folder for each way to go wrong: "." would put .git into the chosen folder and ".." into
    // its parent; the level above that is looked at too.
    for (const QString &folder : {chosen, parent, temp.path()})
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/.git"))) << folder.toStdString();
    // QDir::Hidden is needed because on Unix names that begin with a dot, such as ".git" or "...",
    // would otherwise be left out of the listing.
    EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    const auto listed = run(stateManager->localRepositoriesSignal().take(1));
    ASSERT_EQ(listed.values.size(), 1u);
    EXPECT_TRUE(listed.values.front().isEmpty()) << "nothing is tracked";

    // A name with other characters besides its dots is a new folder.
    model->setName(QStringLiteral(".config"));
    EXPECT_TRUE(model->nameValidationError().get().isNull());
}

TEST_F(VLRepositorySetUpTest, AddTabChecksTheFolderItselfOffTheMainThread)
{
    const QString repository = makeRepository(QStringLiteral("work"));
    const QString inside = repository + QStringLiteral("/sub");
    QDir().mkpath(inside);
    const QString plain = temp.filePath(QStringLiteral("plain"));
    QDir().mkpath(plain);
    QFile file(temp.filePath(QStringLiteral("file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const auto model = VLAddLocalRepositoryViewModel::create(repositoryTracker, {});
    // Two answers are kept apart: whether the path is itself a repository, and whether it can be
    // added, which takes an existing folder. The subfolder follows the repository on the same
    // model, so the first answer has to drop back to false.
    const struct {
        QString path;
        bool repository;
        bool enabled;
    } cases[] = {
        {repository, true, true},
        {inside, false, true},  // inside a repository, but not one itself
        {plain, false, true},
        {temp.filePath(QStringLiteral("file.txt")), false, false},
        {temp.filePath(QStringLiteral("absent")), false, false},
        {QString(), false, false},
    };
    for (const auto &c : cases) {
        model->setFileURL(c.path.isEmpty() ? QUrl() : QUrl::fromLocalFile(c.path));
        EXPECT_TRUE(waitUntil([&] { return commandEnabled(model->addRepositoryCommand()) == c.enabled; }))
            << c.path.toStdString();
        EXPECT_TRUE(waitForValue(model->gitRepository(), c.repository)) << c.path.toStdString();
    }
}

TEST_F(VLRepositorySetUpTest, AddTabCreatesOnlyInAFolderThatHoldsNoRepositoryAndAfterTheFolderCheck)
{
    const auto window = makeWindowModel();
    SignalRecorder<Error> asked;
    // Declared after the recorder, so it is destroyed first and ends the subscription while the
    // recorder still exists.
    rx::ScopedDisposable followingAsked(asked.subscribeTo(window->recoverableErrors()));
    // Taken from the window and not built here, so that adding a folder runs through the window's
    // own check and its questions reach the recorder above.
    const auto model = window->addLocalRepositoryViewModel();

    // A folder with a repository is tracked as it is.
    const QString existing = makeRepository(QStringLiteral("existing"));
    model->setFileURL(QUrl::fromLocalFile(existing));
    ASSERT_TRUE(waitUntil([&] { return commandEnabled(model->addRepositoryCommand()); }));
    const auto tracked = run(model->addRepositoryCommand().execute());
    ASSERT_EQ(tracked.values.size(), 1u) << (tracked.errors.empty()
                                                 ? std::string()
                                                 : qrv_description(tracked.errors.front()).toStdString());

    // A plain folder gets a repository.
    const QString plain = temp.filePath(QStringLiteral("plain"));
    QDir().mkpath(plain);
    model->setFileURL(QUrl::fromLocalFile(plain));
    ASSERT_TRUE(waitUntil([&] { return commandEnabled(model->addRepositoryCommand()); }));
    const auto created = run(model->addRepositoryCommand().execute());
    ASSERT_EQ(created.values.size(), 1u) << (created.errors.empty()
                                                 ? std::string("no error")
                                                 : qrv_description(created.errors.front()).toStdString());
    EXPECT_TRUE(QDir(plain + QStringLiteral("/.git")).exists());

    // The home folder is never made a repository without asking.
    const QString home = temp.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    // The variable belongs to the whole process, so the old value is kept to be put back. On Unix
    // QDir::homePath reads HOME, which makes the empty test folder the home folder for now.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    model->setFileURL(QUrl::fromLocalFile(home));
    ASSERT_TRUE(waitUntil([&] { return commandEnabled(model->addRepositoryCommand()); }));
    SignalRecorder<VLRepositoryPtr> homeAdd;
    // The creation waits for the user's choice; the test leaves without one.
    rx::ScopedDisposable followingHomeAdd(homeAdd.subscribeTo(model->addRepositoryCommand().execute()));
    EXPECT_TRUE(waitUntil([&] { return !asked.values.empty(); }));
    // HOME has to keep the test value until the question has come, as the folder counts as home
    // just that long. It is put back ahead of the ASSERT below, which would leave the test at once
    // on failure.
    qputenv("HOME", savedHome);
    ASSERT_EQ(asked.values.size(), 1u);
    EXPECT_EQ(asked.values.front().code(), VLMainWindowModelErrorHomeFolder);
    EXPECT_TRUE(homeAdd.values.empty());
    EXPECT_FALSE(QDir(home + QStringLiteral("/.git")).exists());
}

TEST_F(VLRepositorySetUpTest, LocateStartsInTheClosestExistingFolder)
{
    QDir().mkpath(temp.filePath(QStringLiteral("kept/deeper")));
    const auto repository = VLRepository::create(QUrl::fromLocalFile(temp.filePath(QStringLiteral("kept/gone"))));
    ASSERT_NE(repository, nullptr);
    // Both commands complete without a value; the search for a folder needs neither of them.
    const VLMainWindowModel::RemoveRepositoryCommand remove(
        [](const VLRepositoryPtr &) { return rx::Signal<rx::Unit>::empty(); });
    const VLMainWindowModel::TrackRepositoryCommand track(
        [](const QUrl &) { return rx::Signal<VLRepositoryPtr>::empty(); });
    const auto model = VLMissingRepositoryViewModel::create(repository, cloning, remove, track, userDefaults);

    const QString fallback = temp.filePath(QStringLiteral("projects"));
    // The search climbs from the missing path to the first folder that exists: for
    // "kept/gone/and/more" it passes "more", "and" and "gone" and stops at "kept". An empty URL
    // gives the default folder, and so does a path with no existing ancestor but the root, which
    // is not offered itself.
    const struct {
        QUrl url;
        QString folder;
    } cases[] = {
        {QUrl(), fallback},
        {QUrl::fromLocalFile(temp.filePath(QStringLiteral("kept/gone"))), temp.filePath(QStringLiteral("kept"))},
        {QUrl::fromLocalFile(temp.filePath(QStringLiteral("kept/gone/and/more"))),
         temp.filePath(QStringLiteral("kept"))},
        {QUrl::fromLocalFile(temp.filePath(QStringLiteral("kept/deeper/x"))),
         temp.filePath(QStringLiteral("kept/deeper"))},
        {QUrl::fromLocalFile(QStringLiteral("/nonexistent-top/a/b")), fallback},
    };
    for (const auto &c : cases) {
        const auto answer = run(model->closestDirectoryURLToURL(c.url));
        ASSERT_EQ(answer.values.size(), 1u);
        EXPECT_EQ(answer.values.front().toLocalFile(), c.folder) << c.url.toString().toStdString();
    }
    EXPECT_EQ(model->titleString(), QStringLiteral("Can't find “gone”"));
    EXPECT_TRUE(model->pathString().startsWith(QStringLiteral("It was last seen at ")));
    // No remote: Clone Again is not offered.
    EXPECT_FALSE(commandEnabled(model->selectCloneRepositoryURLCommand()));
    EXPECT_FALSE(commandEnabled(model->cloneRepositoryCommand()));
}

TEST_F(VLRepositorySetUpTest, CloneProgressFollowsARealClone)
{
    const GitFixture remote = GitFixture::init(temp.filePath(QStringLiteral("remote")));
    // Each file is filled with its own letter, "a", "b" or "c"; git stores equal contents as one
    // object, which would leave less to transfer.
    for (int i = 0; i < 3; ++i)
        remote.commit(QStringLiteral("commit %1").arg(i),
                      {{QStringLiteral("file%1.txt").arg(i), QByteArray(20000, 'a' + i)}});
    const QString destination = temp.filePath(QStringLiteral("clone"));

    // Delivery is moved to the main thread, so the recorder is filled on the same thread that
    // polls it below.
    SignalRecorder<VLRepositoryPtr> clone;
    // A file URL: git then reports its progress as over a network.
    clone.subscribeTo(vl_ensureDeliveryOnMainThread(cloning->cloneRepositoryAtURLString(
        QUrl::fromLocalFile(remote.path()).toString(), QUrl::fromLocalFile(destination))));
    // The repository arrives as a value while the clone may still be running, and the progress
    // model is built from it. Testing for the end as well stops the wait early if the clone fails
    // before that.
    ASSERT_TRUE(waitUntil([&] { return !clone.values.empty() || clone.ended(); }));
    ASSERT_EQ(clone.values.size(), 1u);

    const auto progress = VLCloneProgressViewModel::create(clone.values.front(), cloning);
    EXPECT_EQ(progress->titleString().get(), QStringLiteral("Cloning clone"));
    SignalRecorder<double> fractions;
    fractions.subscribeTo(progress->progressSignal());
    SignalRecorder<QString> lines;
    lines.subscribeTo(progress->progressOutputSignal());
    ASSERT_TRUE(waitUntil([&] { return fractions.ended() && lines.ended() && clone.ended(); }));
    // Having ended does not tell success from failure, so the errors are looked at separately.
    EXPECT_EQ(clone.errors.size(), 0u);
    EXPECT_EQ(fractions.errors.size(), 0u);
    EXPECT_FALSE(fractions.values.empty());
    // The loop above adds file2.txt in its third and last commit, so finding it shows that the
    // newest state was checked out.
    EXPECT_TRUE(QFile::exists(destination + QStringLiteral("/file2.txt")));
}
