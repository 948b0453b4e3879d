/*
 * Checks the view models behind the clone tab, the settings sheet and the list rows without any
 * widgets. Accounts are signed in to the fixture's stores and models are created on them; the
 * tests then set a filter, run a command or save, and compare the values the models publish.
 * Changes arrive through the main loop, so they are awaited before they are compared. Results on
 * disk are read back through git or from the files themselves, not through the model that wrote
 * them.
 */
#include "APIUser.h"
#include "RepositoryList/VLCloneRepositoryViewModel.h"
#include "RepositoryList/VLRepositoryListItemViewModel.h"
#include "RepositoryList/VLRepositorySettingsViewModel.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempting.h"
#include "RepositoryListTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>

namespace {

// The shorter signIn() hides the inherited one, which is why it calls that by its qualified name.
class VLCloneTabTest : public RepositoryListTest {
protected:
    // A signed-in user "me" of the public service with the hosted repositories of the names
    // ("owner/name" for another owner's).
    void signIn(const QStringList &names) { RepositoryListTest::signIn(QStringLiteral("me"), names); }

    // The names in display order, read afresh at each call, so that it can be used inside
    // waitUntil().
    static QStringList shownRows(const VLCloneRepositoryViewModelPtr &model)
    {
        QStringList names;
        for (const auto &item : model->visibleItems())
            names << item->displayName();
        return names;
    }

    static bool enabled(const auto &command)
    {
        // The enabled state reaches its followers through the main loop: take what is queued first.
        QCoreApplication::processEvents();
        // take(1) ends the signal after its current value; without it the wait would go on for as
        // long as the command lives. A command that sends no value counts as disabled.
        auto recorder = std::make_shared<SignalRecorder<bool>>();
        recorder->subscribeTo(command.enabled().take(1));
        waitUntil([recorder] { return recorder->ended(); });
        return !recorder->values.empty() && recorder->values.back();
    }
};

}  // namespace

TEST_F(VLCloneTabTest, SignedOutShowsNothing)
{
    const auto model = VLCloneRepositoryViewModel::create(cloning, stateManager);
    model->setFilterString(QStringLiteral("x"));
    QCoreApplication::processEvents();
    // Signed out means no header value at all, which differs from a value whose noMatches is set
    // when a filter finds nothing.
    EXPECT_FALSE(model->headerViewModels().get().has_value());
    EXPECT_FALSE(enabled(model->promptForDirectoryCommand()));
}

TEST_F(VLCloneTabTest, FilterSelectsTheFirstRowTheUserSees)
{
    signIn({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("other/bravo"), QStringLiteral("Gamma")});
    const auto model = VLCloneRepositoryViewModel::create(cloning, stateManager);
    ASSERT_TRUE(waitUntil([&] { return shownRows(model).size() == 4; }));
    // The user's own repositories come first and show no owner; "other/bravo" was third in the
    // list given but moves behind them.
    EXPECT_EQ(shownRows(model),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("Gamma"),
                           QStringLiteral("other/bravo")}));
    EXPECT_EQ(model->selectedItem().get(), nullptr);
    EXPECT_EQ(model->cloneActionTitle().get(), QStringLiteral("Clone Repository"));

    // Each filter replaces the one before. A match selects the first visible row, whereas no match
    // or an empty filter leaves nothing selected, even after a row was selected by an earlier
    // case.
    const struct {
        const char *filter;
        QStringList rows;
        const char *selected;  // null: none
        bool noMatches;
    } cases[] = {
        {"b", {QStringLiteral("beta"), QStringLiteral("other/bravo")}, "beta", false},
        {"GAM", {QStringLiteral("Gamma")}, "Gamma", false},
        {"zzz", {}, nullptr, true},
        {"",
         {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("Gamma"), QStringLiteral("other/bravo")},
         nullptr,
         false},
    };
    for (const auto &c : cases) {
        model->setFilterString(QLatin1String(c.filter));
        ASSERT_TRUE(waitUntil([&] { return shownRows(model) == c.rows; })) << c.filter;
        ASSERT_TRUE(model->headerViewModels().get().has_value());
        EXPECT_EQ(model->headerViewModels().get()->noMatches, c.noMatches) << c.filter;
        const auto selected = model->selectedItem().get();
        EXPECT_EQ(selected ? selected->displayName() : QString(),
                  c.selected ? QString::fromLatin1(c.selected) : QString())
            << c.filter;
        // Cloning is possible exactly while a row is selected.
        EXPECT_EQ(enabled(model->cloneRepositoryCommand()), c.selected != nullptr) << c.filter;
        if (c.selected) {
            EXPECT_EQ(model->cloneActionTitle().get(), QStringLiteral("Clone %1").arg(QLatin1String(c.selected)));
        }
    }
}

TEST_F(VLCloneTabTest, ATrackedRepositoryLeavesTheListAndOtherRowsStay)
{
    signIn({QStringLiteral("alpha"), QStringLiteral("beta")});
    const auto model = VLCloneRepositoryViewModel::create(cloning, stateManager);
    ASSERT_TRUE(waitUntil([&] { return shownRows(model).size() == 2; }));
    // The list holds the row objects themselves, so it can be compared by identity after the store
    // has changed.
    const auto before = model->visibleItems();

    const auto local = VLRepository::create(QUrl::fromLocalFile(makeRepository(QStringLiteral("alpha"))));
    // The link to the hosted repository of the first row is what makes "alpha" count as already
    // present locally.
    local->setVantrelRepository(before.first()->repository());
    ASSERT_TRUE(run(stateManager->addLocalRepository(local)).completions == 1);
    ASSERT_TRUE(waitUntil([&] { return shownRows(model) == QStringList{QStringLiteral("beta")}; }));
    const auto after = model->visibleItems();
    EXPECT_EQ(after.first(), before.last()) << "the remaining row is the same object";
    // Removed positions refer to the old list. From alpha, beta to beta alone, position 0 is
    // removed and nothing is inserted.
    const auto [removed, inserted] = VLCloneRepositoryViewModel::identityChanges(before, after);
    EXPECT_EQ(removed, QList<qsizetype>{0});
    EXPECT_TRUE(inserted.isEmpty());
}

TEST_F(VLCloneTabTest, AServersRepositoryNameNeverSuggestsAHiddenFolder)
{
    signIn(
        {QStringLiteral(".ssh"), QStringLiteral("tool"), QStringLiteral("other/.config"), QStringLiteral("other/..")});
    const auto model = VLCloneRepositoryViewModel::create(cloning, stateManager);
    ASSERT_TRUE(waitUntil([&] { return shownRows(model).size() == 4; }));
    // Maps the shown name to the suggested folder name. Names that begin with a dot, ".." among
    // them, become "repository"; "tool" is kept.
    QMap<QString, QString> suggested;
    for (const auto &item : model->visibleItems())
        suggested.insert(item->displayName(), item->saveName());
    EXPECT_EQ(suggested,
              (QMap<QString, QString>{{QStringLiteral(".ssh"), QStringLiteral("repository")},
                                      {QStringLiteral("tool"), QStringLiteral("tool")},
                                      {QStringLiteral("other/.config"), QStringLiteral("repository")},
                                      {QStringLiteral("other/.."), QStringLiteral("repository")}}));
}

TEST_F(VLCloneTabTest, OnlyHttpsAddressesAreCloned)
{
    signIn({QStringLiteral("alpha")});
    const auto model = VLCloneRepositoryViewModel::create(cloning, stateManager);
    ASSERT_TRUE(waitUntil([&] { return shownRows(model).size() == 1; }));
    const auto item = model->visibleItems().first();
    // Nothing may exist here beforehand, because its absence shows that no clone was started.
    const QString destination = temp.filePath(QStringLiteral("dest"));
    for (const char *address :
         {"ext::sh -c touch% /tmp/pwned", "file:///etc", "http://example.test/me/alpha.git", "--upload-pack=x"}) {
        // The address is changed on the row's own repository object, which keeps the row
        // selectable. The four are a git transport that runs a command, a local file, plain http
        // and a text that looks like an option.
        item->repository()->setHTTPSURL(QUrl(QString::fromLatin1(address)));
        model->setSelectedItem(item);
        // The refusal comes as the command's error, with no value before it.
        const auto clone = run(model->cloneRepositoryCommand().execute(QUrl::fromLocalFile(destination)));
        EXPECT_EQ(clone.errors.size(), 1u) << address;
        EXPECT_TRUE(clone.values.empty()) << address;
        EXPECT_FALSE(QFileInfo::exists(destination)) << address;
    }
}

TEST(VLRepositorySettingsPathspecs, ChangesBetweenTwoLists)
{
    // The change is minimal and respects order. From a, b to b, a the entry b stays, while a is
    // untracked and tracked again so that it ends up last. From a, b, c to a, c, d only b goes and
    // d comes.
    const struct {
        QStringList oldList;
        QStringList newList;
        QStringList untracked;
        QStringList tracked;
    } cases[] = {
        {{"a", "b", "c"}, {"a", "c", "d"}, {"b"}, {"d"}},
        {{"a", "b"}, {"b", "a"}, {"a"}, {"a"}},
        {{}, {"x", "y"}, {}, {"x", "y"}},
        {{"x", "y"}, {}, {"x", "y"}, {}},
        {{"a", "b", "c"}, {"a", "c"}, {"b"}, {}},
        {{"a"}, {"a"}, {}, {}},
    };
    for (const auto &c : cases) {
        const auto [untracked, tracked] = VLRepositorySettingsViewModel::pathspecChanges(c.oldList, c.newList);
        EXPECT_EQ(untracked, c.untracked)
            << c.oldList.join(',').toStdString() << " -> " << c.newList.join(',').toStdString();
        EXPECT_EQ(tracked, c.tracked) << c.oldList.join(',').toStdString() << " -> "
                                      << c.newList.join(',').toStdString();
    }
}

TEST_F(VLCloneTabTest, SettingsSaveWritesOnlyWhatChanged)
{
    const QString path = makeRepository(QStringLiteral("work"));
    const GitFixture work(path);
    const auto repository = VLRepository::create(QUrl::fromLocalFile(path));
    const auto model = VLRepositorySettingsViewModel::create(repository, rx::Signal<rx::Unit>::never());
    ASSERT_TRUE(waitUntil([&] { return !model->primaryRemoteURLString().get().isNull(); }));
    // This stands in for a missing remote and is not a URL. Saving it back unchanged must not add
    // a remote of that name.
    EXPECT_EQ(model->primaryRemoteURLString().get(), QStringLiteral("(no remote)"));
    EXPECT_EQ(model->primaryRemoteLabelString().get().text(), QStringLiteral("Primary remote repository"));
    EXPECT_FALSE(model->gitIgnoreContents().get().has_value());

    // Failures of a save arrive as values of the signal, so an empty list means success. The
    // current LFS patterns are passed back, which keeps that part unchanged.
    auto save = [&](const QString &remote, const QString &ignore) {
        const auto errors = run(model->saveChanges(remote, ignore, model->gitLFSPathspecs().get()));
        return errors.values;
    };
    // Untouched fields, a missing ignore file and an empty text: nothing is written.
    EXPECT_TRUE(save(QStringLiteral("(no remote)"), QString()).empty());
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral(".gitignore"))));
    EXPECT_TRUE(work.git({QStringLiteral("remote")}).text().trimmed().isEmpty());

    // A URL adds "origin"; a text creates the file.
    EXPECT_TRUE(save(QStringLiteral("https://git.example.test/me/work.git"), QStringLiteral("build/\n")).empty());
    EXPECT_EQ(
        work.git({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}).text().trimmed(),
        QStringLiteral("https://git.example.test/me/work.git"));
    EXPECT_EQ(work.readFile(QStringLiteral(".gitignore")), QByteArray("build/\n"));
    ASSERT_TRUE(waitUntil([&] {
        return model->primaryRemoteLabelString().get().text() == QStringLiteral("Primary remote repository (origin)");
    }));

    // An ignore file that is no UTF-8 text is not rewritten in another encoding.
    const QByteArray latin1("caf\xe9\n", 5);
    work.writeFile(QStringLiteral(".gitignore"), latin1);
    // The test wrote the file behind the model's back, so the model is told to read it again.
    model->refreshGitIgnoreContents();
    ASSERT_TRUE(waitUntil(
        [&] { return model->gitIgnoreContents().get() == std::optional<QString>(QString::fromLatin1(latin1)); }));
    EXPECT_TRUE(save(model->primaryRemoteURLString().get(), QString::fromLatin1(latin1)).empty())
        << "unchanged: nothing written";
    // The same text with a line added is a real change, so this save reports one error and the
    // file keeps its bytes.
    const auto refused =
        save(model->primaryRemoteURLString().get(), QString::fromLatin1(latin1) + QStringLiteral("more\n"));
    EXPECT_EQ(refused.size(), 1u);
    EXPECT_EQ(work.readFile(QStringLiteral(".gitignore")), latin1);
}

TEST_F(VLCloneTabTest, ListItemIconsCommandsAndTheMissingEditor)
{
    const auto server = APIServer::dotComServer();
    auto fork = hosted(QStringLiteral("me"), QStringLiteral("f"));
    fork->setFork(true);
    fork->setPrivate(true);
    auto secret = hosted(QStringLiteral("me"), QStringLiteral("s"));
    secret->setPrivate(true);
    // The order of the rules shows in the table: a busy repository is not called missing, and a
    // repository that is both a fork and private gets the fork icon.
    const struct {
        bool missing;
        bool busy;
        APIRepositoryPtr hosted;
        const char *icon;
    } icons[] = {
        {true, false, nullptr, "missing"},
        {true, true, nullptr, "local"},
        {false, false, fork, "fork"},
        {false, false, secret, "private"},
        {false, false, hosted(QStringLiteral("me"), QStringLiteral("r")), "repo"},
        {false, false, nullptr, "local"},
    };
    for (const auto &c : icons) {
        EXPECT_EQ(VLRepositoryListItemViewModel::iconName(c.missing, c.busy, c.hosted),
                  QStringLiteral("<VLRepositoryListItemViewModel>-") + QLatin1String(c.icon));
    }

    const QString path = makeRepository(QStringLiteral("work"));
    const auto item = VLRepositoryListItemViewModel::create(VLRepository::create(QUrl::fromLocalFile(path)), cloning,
                                                            usageTracker, false, recordingEnvironment(false));
    ASSERT_TRUE(waitUntil([&] { return enabled(item->openInTerminalCommand()); }));
    // The command sends the canonical path, with symbolic links resolved, as a temporary folder
    // may be reached through one.
    EXPECT_EQ(run(item->openInTerminalCommand().execute()).values, std::vector<QString>{QDir(path).canonicalPath()});
    // The environment was made with the editor reported as not installed, so its action returns
    // false and the command ends in an error instead of a value.
    const auto editor = run(item->openInOrbixCommand().execute());
    ASSERT_EQ(editor.errors.size(), 1u);
    EXPECT_EQ(editor.errors.front().localizedDescription(), QStringLiteral("Orbix is not installed"));
    ASSERT_NE(qrv_recoveryAttempter(editor.errors.front()), nullptr);

    // The folder goes away: the commands turn off and the icon says so.
    QDir(path).removeRecursively();
    // The location is told to look again after the folder is gone; the command states and the icon
    // then follow through the main loop.
    item->repository()->fileLocation()->updateFileReferenceURL();
    EXPECT_TRUE(waitUntil([&] { return !enabled(item->openInFinderCommand()); }));
    EXPECT_TRUE(
        waitUntil([&] { return item->icon().get() == QStringLiteral("<VLRepositoryListItemViewModel>-missing"); }));
}
