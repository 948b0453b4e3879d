/*
 * Checks spell checking at two levels: the highlighter alone on a text document, and the commit
 * message composer with its summary and description fields. Each field has its own highlighter and
 * its own stored preference. Underlines in a document are read from its layout, while those of the
 * single-line summary are judged by counting reddish pixels. The composer reads its dictionary in
 * the background, so a test that expects underlines there must first wait for dictionaryRead().
 */
#include "ChangesModelTestSupport.h"

#include "Changes/VLCommitTextPreferencesViewModel.h"
#include "Changes/VLChangesViewController.h"
#include "Changes/VLCommitMessageViewController.h"
#include "Views/VLSpellCheckHighlighter.h"
#include "Views/VLTextView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

namespace {

using Underline = std::pair<int, QString>;  // block number, underlined text

// Depends on an en_US hunspell dictionary installed in this directory; the test that uses it
// asserts that the checker is not null.
std::shared_ptr<const SpellChecker> englishChecker()
{
    return SpellChecker::load(QStringLiteral("en_US"), {QStringLiteral("/usr/share/hunspell")});
}

std::vector<Underline> underlinesOf(const QTextDocument &document)
{
    std::vector<Underline> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (range.format.underlineStyle() == QTextCharFormat::WaveUnderline)
                found.emplace_back(block.blockNumber(), block.text().mid(range.start, range.length));
    return found;
}

// Pixels of the underline colour in what the widget paints.
int redPixels(QWidget *widget)
{
    const QImage picture = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor colour = picture.pixelColor(x, y);
            // A pixel counts when red exceeds both green and blue by more than 60, so black text,
            // white ground and greys do not count, nor does a strong blue.
            count += colour.red() - colour.green() > 60 && colour.red() - colour.blue() > 60 ? 1 : 0;
        }
    return count;
}

TEST(SpellCheckHighlighter, UnderlinesTheUnknownWordsOfADocumentWhileOn)
{
    QTextEdit edit;  // the document of a text view, as the description's
    QTextDocument &document = *edit.document();
    // Attaches itself to the document, so later edits are checked without further calls.
    VLSpellCheckHighlighter highlighter(&document);
    document.setPlainText(QStringLiteral("Fix teh parser\n\nso it stops to recieve @monalisa names"));
    EXPECT_TRUE(underlinesOf(document).empty()) << "nothing before the dictionary is there";

    highlighter.setSpellChecker(englishChecker());
    ASSERT_NE(highlighter.spellChecker(), nullptr);
    // The empty line is a block too, which puts "recieve" in block 2. The name after the @ is not
    // reported.
    const std::vector<Underline> misspelt = {{0, QStringLiteral("teh")}, {2, QStringLiteral("recieve")}};
    EXPECT_EQ(underlinesOf(document), misspelt);

    edit.moveCursor(QTextCursor::End);
    // No space or other key follows the word, so it is checked while the cursor still stands at
    // its end.
    QTest::keyClicks(&edit, QStringLiteral(" quikly"));
    const std::vector<Underline> typed = {
        {0, QStringLiteral("teh")}, {2, QStringLiteral("recieve")}, {2, QStringLiteral("quikly")}};
    EXPECT_EQ(underlinesOf(document), typed) << "a word is checked as it is typed";

    highlighter.setSpellCheckingEnabled(false);
    EXPECT_TRUE(underlinesOf(document).empty()) << "off takes every underline away";
    // The checker is kept while checking is off, so switching on brings back the same underlines
    // without setting it again.
    highlighter.setSpellCheckingEnabled(true);
    EXPECT_EQ(underlinesOf(document), typed);
    highlighter.setSpellChecker(nullptr);
    EXPECT_TRUE(underlinesOf(document).empty()) << "no dictionary, no underlines";
}

class SpellingComposerTest : public ChangesModelTest {
protected:
    void SetUp() override
    {
        ChangesModelTest::SetUp();
        // The preferences are shared by the whole process, so they are cleared before a test as
        // well as after it; otherwise a switch left off by one test would change the next.
        resetPreferences();
    }
    void TearDown() override
    {
        // Runs before the base class takes down what it set up, the reverse of the order in SetUp.
        resetPreferences();
        ChangesModelTest::TearDown();
    }
    static QString key(const char *field, const char *setting)
    {
        // Asks the view model for the key, so the tests read and write the same entries as the
        // composer.
        return VLCommitTextPreferencesViewModel::preferencesKey(QString::fromLatin1(field),
                                                                QString::fromLatin1(setting));
    }
    static void resetPreferences()
    {
        for (const char *field : {"summary", "description"})
            for (const char *setting : {"SpellCheckingEnabled", "GrammarCheckingEnabled"})
                UserDefaults::standardUserDefaults()->setObject(QVariant(),
                                                                key(field, setting));  // the default shows again
    }
};

// The composer in a window of its own, with its dictionary read.
struct ComposerWindow {
    explicit ComposerWindow(const VLChangesViewModelPtr &model)
        : composer(std::make_shared<VLCommitMessageViewController>(model))
    {
        // Done before window.show(), because a child added to a window that is already visible
        // stays hidden until it is shown itself.
        composer->view()->setParent(&window);
        window.resize(520, 220);
        composer->view()->resize(520, 220);
        window.show();
    }
    bool dictionaryRead() const
    {
        // Each field's highlighter receives its checker separately, so both have to be there.
        return composer->summarySpelling()->spellChecker() != nullptr
            && composer->descriptionSpelling()->spellChecker() != nullptr;
    }
    // Declared before the composer and so destroyed after it. The other way round, the window
    // would delete its child, the composer's view, while the composer still refers to it.
    QWidget window;
    std::shared_ptr<VLCommitMessageViewController> composer;
};

TEST_F(SpellingComposerTest, MisspeltWordsOfBothFieldsAreUnderlinedUntilThePreferenceIsOff)
{
    makeModel();
    ComposerWindow shown(model);
    ASSERT_TRUE(waitUntil([&] { return shown.dictionaryRead(); })) << "the dictionary is read in the background";
    QLineEdit *summary = shown.composer->commitSummaryField();
    VLTextView *description = shown.composer->commitDescriptionField();
    const std::shared_ptr<VLCommitMessageViewModel> message = model->commitMessageViewModel();

    message->commitSummary().set(QStringLiteral("Fix the parser"));
    message->commitDescription().set(QStringLiteral("Blank lines are skipped."));
    // Taken with correct text and the dictionary already read, so any red that is not an underline
    // is part of the baseline. The later checks ask for more than 10 pixels above it.
    const int cleanSummary = redPixels(summary);
    message->commitSummary().set(QStringLiteral("Fix teh parsr"));
    message->commitDescription().set(QStringLiteral("Blank lines are skiped."));
    EXPECT_GT(redPixels(summary), cleanSummary + 10) << "the summary underlines its misspelt words";
    EXPECT_EQ(underlinesOf(*description->document()), (std::vector<Underline>{{0, QStringLiteral("skiped")}}));

    UserDefaults::standardUserDefaults()->setBool(false, key("summary", "SpellCheckingEnabled"));
    // The open composer follows the stored value at once, with no waiting in between.
    EXPECT_FALSE(shown.composer->summarySpelling()->isSpellCheckingEnabled());
    EXPECT_LE(redPixels(summary), cleanSummary) << "the summary's preference turned its underlines off";
    EXPECT_EQ(underlinesOf(*description->document()).size(), 1u) << "the description keeps its own preference";

    UserDefaults::standardUserDefaults()->setBool(false, key("description", "SpellCheckingEnabled"));
    EXPECT_TRUE(underlinesOf(*description->document()).empty());
    UserDefaults::standardUserDefaults()->setBool(true, key("summary", "SpellCheckingEnabled"));
    EXPECT_GT(redPixels(summary), cleanSummary + 10) << "on again, checked again";
}

TEST_F(SpellingComposerTest, TheContextMenuSwitchIsStoredForItsFieldWhenTheFocusLeavesIt)
{
    makeModel();
    ComposerWindow shown(model);
    QLineEdit *summary = shown.composer->commitSummaryField();
    VLTextView *description = shown.composer->commitDescriptionField();
    // Keyboard focus exists only in the active window, so without this hasFocus() would not turn
    // true.
    shown.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    summary->setFocus();
    ASSERT_TRUE(waitUntil([&] { return summary->hasFocus(); }));

    // The caller owns the menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(shown.composer->makeContextMenu(summary));
    ASSERT_NE(menu, nullptr);
    QAction *spelling = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QLatin1String("Check Spelling While Typing"))
            spelling = action;
    ASSERT_NE(spelling, nullptr);
    EXPECT_TRUE(spelling->isChecked());
    ASSERT_FALSE(menu->actions().first() == spelling) << "the field's own editing items come first";
    // Switches the live highlighter only; the stored value stays true until the field loses focus.
    spelling->trigger();
    EXPECT_FALSE(shown.composer->summarySpelling()->isSpellCheckingEnabled());
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(key("summary", "SpellCheckingEnabled")))
        << "stored only when editing ends";

    description->setFocus();
    ASSERT_TRUE(waitUntil([&] { return description->hasFocus(); }));
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->boolForKey(key("summary", "SpellCheckingEnabled")));
    // Leaving the summary must store the summary's switch alone.
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(key("description", "SpellCheckingEnabled")));
    EXPECT_TRUE(shown.composer->descriptionSpelling()->isSpellCheckingEnabled());

    std::unique_ptr<QMenu> descriptionMenu(shown.composer->makeContextMenu(description));
    ASSERT_NE(descriptionMenu, nullptr);
    // Relies on the spelling switch being the last item of the description's menu.
    descriptionMenu->actions().last()->trigger();
    EXPECT_FALSE(shown.composer->descriptionSpelling()->isSpellCheckingEnabled());
    // Focus leaves the description here without going to another field of the composer, and that
    // must store the switch as well.
    QWidget other;  // the user clicks into another window
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->boolForKey(key("description", "SpellCheckingEnabled")));
}

}  // namespace
