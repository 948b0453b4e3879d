/*
 * Follows a commit message from text typed in the fields, or left by git in the repository, to the
 * text that is committed. The formatting and splitting functions are static and get plain strings,
 * so they need no repository. The model tests work on a git repository in a temporary folder and
 * feed branch names, users and local commits through subjects. Results there may arrive late, so
 * these tests wait for a condition or drain the main thread before they read. The last tests cover
 * the row of the latest local commit and the checking switches, whose state lives in a preference
 * store shared by pointer.
 */
#include "Changes/VLCommitTextPreferencesViewModel.h"
#include "Changes/VLCommitMessageViewModel.h"
#include "Commits/VLComparisonGraphCommit.h"
#include "Changes/VLMostRecentCommitViewModel.h"

#include "ChangesModelTestSupport.h"
#include "GitEngineTestSupport.h"
#include "UserDefaults.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QFile>

namespace {

// Counts copies of the unit, which is read as UTF-8, not UTF-16 units: one copy of an emoji
// already adds two to the length of the result.
QString repeated(const char *unit, int count)
{
    return QString::fromUtf8(unit).repeated(count);
}

}  // namespace

// ---- The committed message

TEST(VLCommitMessageFormattingTests, WrapsEachDescriptionLineAt72Units)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    struct Case {
        const char *name;
        QString summary;
        QString description;
        QString expected;
    };
    // The first 72 units take in the space at index 60, so the cut falls behind it: the first line
    // keeps 61 units, trailing space included, and the 39 b's move to the next line.
    const QString line60 = repeated("a", 60) + u' ' + repeated("b", 39);  // 100 units, a space at 60
    // The limit is inclusive: 72 x's stay on one line, while the 73rd goes to a line of its own.
    // In the surrogate case 71 x's and the emoji make 73 units, and a cut at 72 would fall inside
    // the pair, so it moves back to 71 and the emoji starts the next line. The blank line between
    // the two parts appears only when both have text, and line ends at the end of the description
    // are dropped.
    const std::vector<Case> cases = {
        {"empty", QString(), QString(), QString()},
        {"summary alone", QStringLiteral("Fix it"), QString(), QStringLiteral("Fix it")},
        {"description alone", QString(), QStringLiteral("Body"), QStringLiteral("Body")},
        {"both", QStringLiteral("Fix it"), QStringLiteral("Body"), QStringLiteral("Fix it\n\nBody")},
        {"72 units stay whole", QStringLiteral("S"), repeated("x", 72), QStringLiteral("S\n\n") + repeated("x", 72)},
        {"73 units without whitespace", QStringLiteral("S"), repeated("x", 73),
         QStringLiteral("S\n\n") + repeated("x", 72) + u'\n' + u'x'},
        {"cut after the space at 60", QString(), line60, repeated("a", 60) + u' ' + u'\n' + repeated("b", 39)},
        {"CRLF ends become LF, a blank line stays", QString(), QStringLiteral("one\r\n\r\ntwo\r\n"),
         QStringLiteral("one\n\ntwo")},
        {"CR, U+0085, U+2028 and U+2029 end lines", QString(), QStringLiteral("a\rb\u0085c\u2028d\u2029e"),
         QStringLiteral("a\nb\nc\nd\ne")},
        {"a cut never parts a surrogate pair", QString(), repeated("x", 71) + emoji + u'y',
         repeated("x", 71) + u'\n' + emoji + u'y'},
        {"an emoji counts as two units", QString(), repeated("x", 70) + emoji, repeated("x", 70) + emoji},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VLCommitMessageViewModel::formattedCommitMessage(c.summary, c.description), c.expected) << c.name;
    }
}

TEST(VLCommitMessageFormattingTests, PreparedMessagesSplitIntoSummaryAndTrimmedDescription)
{
    using Pair = std::pair<QString, QString>;
    // The description loses the blank line before it and the line end after it, but the tab inside
    // it stays.
    EXPECT_EQ(VLCommitMessageViewModel::summaryAndDescriptionOfPreparedMessage(
                  QStringLiteral("Merge branch 'x'\n\nConflicts:\n\ta.txt\n")),
              Pair(QStringLiteral("Merge branch 'x'"), QStringLiteral("Conflicts:\n\ta.txt")));
    EXPECT_EQ(VLCommitMessageViewModel::summaryAndDescriptionOfPreparedMessage(QStringLiteral("Only a title")),
              Pair(QStringLiteral("Only a title"), QString()));
    // The split is made at the LF alone, so the CR before it stays on the summary; the description
    // is trimmed at its ends and loses its CR with the LF.
    EXPECT_EQ(VLCommitMessageViewModel::summaryAndDescriptionOfPreparedMessage(QStringLiteral("Title\r\nBody\r\n")),
              Pair(QStringLiteral("Title\r"), QStringLiteral("Body")));
}

// ---- The model

class VLCommitMessageViewModelTest : public ::testing::Test {
protected:
    // The order of these members matters: each is built from the ones above it, and destruction
    // runs the other way, so the model goes first, while its subjects, the repository and the
    // folder still exist.
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLRepositoryPtr repository = repositoryFor(fixture);
    rx::Subject<QString> branchNames;
    rx::Subject<APIUserPtr> users;
    rx::Subject<VLComparisonGraphCommits> localCommits;
    std::unique_ptr<VLCommitMessageViewModel> model = std::make_unique<VLCommitMessageViewModel>(
        repository, branchNames.signal(), users.signal(), localCommits.signal().map(&vl_shareCommits));

    // Shown: HEAD moves are passed on at once.
    void SetUp() override { model->setActive(true); }

    // Writes the message git keeps for a stopped merge, then announces a HEAD move as a merge would.
    void prepareMessage(const QByteArray &message)
    {
        // The message has to be on disk before the announcement, or a reader prompted by the HEAD
        // move could find no file and leave the fields empty.
        fixture.writeFile(QStringLiteral(".git/MERGE_MSG"), message);
        announceHEADUpdate(repository);
    }
};

TEST_F(VLCommitMessageViewModelTest, TheSummaryHintStartsAfter50Units)
{
    std::vector<bool> hints;
    // The callback pushes into a local vector by reference, while the model lives on until the
    // fixture is destroyed; the dispose at the end stops the calls before the vector goes away.
    auto subscription =
        model->commitSummaryExceedsIdealLength().values().subscribeNext([&](const bool &on) { hints.push_back(on); });
    model->commitSummary().set(repeated("s", 50));
    model->commitSummary().set(repeated("s", 51));
    model->commitSummary().set(repeated("s", 52));
    model->commitSummary().set(repeated("s", 49) + QString::fromUtf8("\xF0\x9F\x98\x80"));  // 51 units
    model->commitSummary().set(QString());
    // 50 units give false; 51, 52 and 49 + 2 = 51 units all give true, which is sent once; the
    // cleared field gives false again.
    EXPECT_EQ(hints, (std::vector<bool>{false, true, false})) << "repeated values are not sent";
    subscription.dispose();
}

TEST_F(VLCommitMessageViewModelTest, NicelySetFillsOnlyEmptyFields)
{
    model->nicelySetCommitSummary(QStringLiteral("Title"), QString());
    EXPECT_EQ(model->commitSummary().get(), QStringLiteral("Title"));
    EXPECT_EQ(model->commitDescription().get(), QString(QLatin1String("")));
    model->nicelySetCommitSummary(QStringLiteral("Other"), QStringLiteral("Body"));
    EXPECT_EQ(model->commitSummary().get(), QStringLiteral("Title")) << "text already there is never replaced";
    model->commitSummary().set(QString());
    model->commitDescription().set(QStringLiteral("typed"));
    model->nicelySetCommitSummary(QStringLiteral("Other"), QStringLiteral("Body"));
    EXPECT_EQ(model->commitDescription().get(), QStringLiteral("typed"));
    // The summary stayed empty too, although it had room: had it been filled, the message would
    // read "Other", a blank line, then "typed". A typed description thus holds back the whole
    // prepared text.
    EXPECT_EQ(model->formattedCommitMessage(), QStringLiteral("typed"));
}

TEST_F(VLCommitMessageViewModelTest, APreparedMessageFillsEmptyFieldsWhenHEADMoves)
{
    prepareMessage("Merge branch 'topic'\n\nConflicts:\n\ta.txt\n");
    ASSERT_TRUE(waitUntil([&] { return !model->commitSummary().get().isEmpty(); }));
    EXPECT_EQ(model->commitSummary().get(), QStringLiteral("Merge branch 'topic'"));
    EXPECT_EQ(model->commitDescription().get(), QStringLiteral("Conflicts:\n\ta.txt"));

    // A second message fills the fields only once they are empty again, with its own two parts.
    model->commitSummary().set(QString());
    model->commitDescription().set(QString());
    prepareMessage("Revert \"x\"\n\nThis reverts commit 1234.\n");
    ASSERT_TRUE(waitUntil([&] { return !model->commitSummary().get().isEmpty(); }));
    EXPECT_EQ(model->commitSummary().get(), QStringLiteral("Revert \"x\""));
    EXPECT_EQ(model->commitDescription().get(), QStringLiteral("This reverts commit 1234."));
}

TEST_F(VLCommitMessageViewModelTest, GitsCommentLinesStayOutOfTheFields)
{
    struct Case {
        const char *name;
        QByteArray message;
        QString summary;
        QString description;
    };
    // Lines that start with # go before the rest is trimmed, so the first message leaves an empty
    // description and the second keeps only its body. The conflict list in the test above has no
    // such marks and therefore stays.
    const Case cases[] = {
        {"a stopped merge as git writes it now", "Merge branch 'topic'\n\n# Conflicts:\n#\ta.txt\n",
         QStringLiteral("Merge branch 'topic'"), QString(QLatin1String(""))},
        {"a stopped cherry-pick with a body", "Pick\n\nWhy it is picked.\n\n# Conflicts:\n#\tb.txt\n",
         QStringLiteral("Pick"), QStringLiteral("Why it is picked.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one model, and the wait below ends as soon as the summary has text.
        // Without this clearing it would end at once on the text of the round before.
        model->commitSummary().set(QString());
        model->commitDescription().set(QString());
        prepareMessage(c.message);
        ASSERT_TRUE(waitUntil([&] { return !model->commitSummary().get().isEmpty(); }));
        EXPECT_EQ(model->commitSummary().get(), c.summary);
        EXPECT_EQ(model->commitDescription().get(), c.description);
        EXPECT_FALSE(model->formattedCommitMessage().contains(u'#')) << model->formattedCommitMessage().toStdString();
    }
}

TEST_F(VLCommitMessageViewModelTest, FollowsTheBranchTheUserAndTheLocalCommits)
{
    branchNames.sendNext(QStringLiteral("main"));
    auto user = std::make_shared<APIUser>();
    user->setAvatarURL(QUrl(QStringLiteral("https://example.com/a.png")));
    users.sendNext(user);
    const VLComparisonGraphCommits commits = {opaqueCommit(1), opaqueCommit(2)};
    localCommits.sendNext(commits);
    // Values may reach the model through the main thread's queue, so it is emptied before the
    // properties are read.
    drainMainThread();
    EXPECT_EQ(model->currentBranchName().get(), QStringLiteral("main"));
    EXPECT_EQ(model->avatarURL().get(), QUrl(QStringLiteral("https://example.com/a.png")));
    EXPECT_EQ(model->mostRecentUnsyncedCommit().get(), commits.front());
    // An empty list must clear the property to null; keeping the last commit would show one that
    // is no longer local.
    localCommits.sendNext({});
    drainMainThread();
    EXPECT_EQ(model->mostRecentUnsyncedCommit().get(), nullptr);
}

TEST(VLMostRecentCommitViewModelTests, ShowsTheFirstLocalCommit)
{
    rx::Subject<VLComparisonGraphCommits> localCommits;
    // The model needs a command to be built, but no undo runs in this test, so the command's
    // signal just ends without a message.
    VLUndoCommitCommand undo([](const rx::Unit &) { return rx::Signal<VLUndoneCommitMessage>::empty(); });
    auto model = std::make_unique<VLMostRecentCommitViewModel>(localCommits.signal().map(&vl_shareCommits), undo);
    EXPECT_EQ(model->mostRecentCommit().get(), nullptr);
    const VLComparisonGraphCommits commits = {opaqueCommit(1), opaqueCommit(2)};
    localCommits.sendNext(commits);
    // Read without draining: the new commit is there when sendNext returns.
    EXPECT_EQ(model->mostRecentCommit().get(), commits.front());
    localCommits.sendNext({});
    EXPECT_EQ(model->mostRecentCommit().get(), nullptr);
    // The subject outlives the model here, so a subscription left behind would call into a
    // destroyed object at the next send.
    model.reset();
    localCommits.sendNext(commits);  // nothing is left to take it
}

TEST(VLCommitTextPreferencesViewModelTests, SwitchesFollowThePreferencesBothWays)
{
    auto store = std::make_shared<VLInMemoryUserDefaults>();
    // A key is the class name, the prefix given to the constructor and the name of the switch,
    // joined by dots.
    const QString spellKey = QStringLiteral("VLCommitTextPreferencesViewModel.summary.SpellCheckingEnabled");
    const QString grammarKey = QStringLiteral("VLCommitTextPreferencesViewModel.summary.GrammarCheckingEnabled");
    VLCommitTextPreferencesViewModel preferences(QStringLiteral("summary"), store);
    EXPECT_TRUE(preferences.spellCheckingEnabled().get()) << "on unless turned off";
    EXPECT_TRUE(preferences.grammarCheckingEnabled().get());
    preferences.spellCheckingEnabled().set(false);
    EXPECT_FALSE(store->boolForKey(spellKey));
    // The other direction: a write straight to the store shows in the switch with no call on the
    // view model.
    store->setBool(false, grammarKey);
    EXPECT_FALSE(preferences.grammarCheckingEnabled().get());
    VLCommitTextPreferencesViewModel again(QStringLiteral("summary"), store);
    EXPECT_FALSE(again.spellCheckingEnabled().get()) << "the stored switch is read back";
}

TEST(VLCommitTextPreferencesViewModelTests, BothSwitchesAreOnUntilTurnedOffAndKeptPerPrefixAcrossRuns)
{
    TempDir temp;
    const QString file = temp.filePath(QStringLiteral("preferences.plist"));
    {
        // The inner block ends the first store and its view models, so what is read after it can
        // only come from the file.
        auto store = std::make_shared<UserDefaults>(file);
        VLCommitTextPreferencesViewModel summary(QStringLiteral("summary"), store);
        VLCommitTextPreferencesViewModel description(QStringLiteral("description"), store);
        for (const VLCommitTextPreferencesViewModel *model : {&summary, &description}) {
            EXPECT_TRUE(model->isSpellCheckingEnabled());
            EXPECT_TRUE(model->isGrammarCheckingEnabled());
        }
        EXPECT_EQ(summary.preferenceKeyForKey(QStringLiteral("SpellCheckingEnabled")),
                  QStringLiteral("VLCommitTextPreferencesViewModel.summary.SpellCheckingEnabled"));
        summary.setSpellCheckingEnabled(false);
        EXPECT_FALSE(summary.spellCheckingEnabled().get()) << "observers hear of the setter";
        EXPECT_TRUE(description.isSpellCheckingEnabled());
        // Writes the values out while the store still exists; the second store depends on it.
        store->synchronize();
    }
    auto store = std::make_shared<UserDefaults>(file);
    // Asks for the raw object because a bool could not tell a missing key from a stored value. A
    // valid object here would mean that reading a default had also saved it.
    EXPECT_FALSE(
        store->objectForKey(QStringLiteral("VLCommitTextPreferencesViewModel.description.SpellCheckingEnabled"))
            .isValid())
        << "defaults are not written";
    VLCommitTextPreferencesViewModel summary(QStringLiteral("summary"), store);
    VLCommitTextPreferencesViewModel description(QStringLiteral("description"), store);
    EXPECT_FALSE(summary.isSpellCheckingEnabled()) << "kept across runs";
    EXPECT_TRUE(summary.isGrammarCheckingEnabled());
    EXPECT_TRUE(description.isSpellCheckingEnabled());
}
