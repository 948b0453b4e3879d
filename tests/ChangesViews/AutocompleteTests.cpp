/*
 * Drives the completing text view, text field and commit composer with real key events in shown
 * windows, and checks the text, focus and completion list that result. Tests that type into a lone
 * view or field use a Fields window, where both share one source and so one record of queries.
 * Keys are handled at once while lists open and close later, so a test waits for the list before
 * sending a key that depends on it. The emoji tests need no window, and the last test joins users,
 * emoji and issues in one composer.
 */
#include "ChangesModelTestSupport.h"

#include "APIUser.h"
#include "Accounts/VLVantrelUserCache.h"
#include "Changes/VLAutocompleteFieldEditor.h"
#include "Changes/VLAutocompletePopoverViewController.h"
#include "Changes/VLAutocompleteTextField.h"
#include "Changes/VLAutocompleteTextView.h"
#include "Changes/VLAutocompleteTextViewUsernameDataSource.h"
#include "Changes/VLCommitMessageViewController.h"
#include "Changes/VLEmojiAutocompleteDataSource.h"
#include "Commits/VLEmojiPictures.h"
#include "TempDir.h"
#include "Views/VLPopover.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>

#include <thread>

namespace {

// Answers at once with one item per login that begins with the query, and counts its requests.
class LoginsDataSource : public VLAutocompleteDataSource {
public:
    explicit LoginsDataSource(QStringList logins) : logins(std::move(logins)) {}
    // Shares the username source's pattern, so a typed "@jo" reaches completionsForString() as
    // "jo", without the at sign.
    QString regexPattern() const override { return VLAutocompleteTextViewUsernameDataSource::pattern(); }
    QString cellViewClass() const override { return QStringLiteral("VLAutocompleteUserTableCellView"); }
    rx::Signal<VLAutocompleteItem> completionsForString(const QString &query) const override
    {
        // Recorded before the search, so a request that matches nothing counts too. The list is
        // mutable because this method is const.
        queries << query;
        std::vector<VLAutocompleteItem> items;
        for (const QString &login : logins) {
            // Case counts and the order of the logins is kept: with the logins in Fields, "jo"
            // gives john, then johnny, and leaves out jane.
            if (login.startsWith(query))
                items.emplace_back(QVariant(login), QStringLiteral("@") + login);
        }
        return rx::Signal<VLAutocompleteItem>::fromValues(items);
    }

    const QStringList logins;
    mutable QStringList queries;
};

// A window with a completing view and a completing field, both with the same provider.
struct Fields {
    // Adding the widgets to the layout makes the window their parent, and so their owner. The
    // window must be active before a test goes on, because no widget gains the focus in an
    // inactive one.
    Fields()
    {
        auto *layout = new QVBoxLayout(&window);
        // The view first: it takes the window's first focus, the field is not edited before a test focuses it.
        layout->addWidget(view);
        layout->addWidget(field);
        view->addAutocompleteDataSource(logins);
        field->autocompleteCell()->setAutocompleteDataSources({logins});
        window.resize(400, 240);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Takes any widget but the view for the field. The field's editor is null until its first edit
    // begins, which is why listShown() tests the pointer first.
    VLAutocompleteFieldEditor *editorOf(QWidget *widget) const
    {
        return widget == view ? view->fieldEditor() : field->fieldEditor();
    }
    QString textOf(QWidget *widget) const { return widget == view ? view->toPlainText() : field->text(); }
    bool listShown(QWidget *widget) const { return editorOf(widget) && editorOf(widget)->isPopoverShown(); }
    // Waits until the focus has arrived, so that the keys sent next reach this widget. Moving the
    // focus is also how the tests begin a new edit of the field.
    void focus(QWidget *widget) const
    {
        widget->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(waitUntil([widget] { return widget->hasFocus(); }));
    }

    // Declared before the window, so it is destroyed after the widgets that use it. "jo" fits two
    // of the logins and "j" fits all three.
    std::shared_ptr<LoginsDataSource> logins = std::make_shared<LoginsDataSource>(
        QStringList{QStringLiteral("john"), QStringLiteral("johnny"), QStringLiteral("jane")});
    QWidget window;
    VLAutocompleteTextField *field = new VLAutocompleteTextField;
    VLAutocompleteTextView *view = new VLAutocompleteTextView;
};

// The first row is selected as soon as the list opens, so Return without a Down takes john and one
// Down moves on to johnny.
TEST(Autocomplete, ReturnAndTabReplaceTheTokenByTheChosenCompletionAndASpace)
{
    Fields fields;
    struct Case {
        QWidget *widget;
        Qt::Key key;
        int downs;
        const char *expected;
    };
    const Case cases[] = {
        {fields.view, Qt::Key_Return, 0, "Thanks @john "},
        {fields.field, Qt::Key_Return, 0, "Thanks @john "},
        {fields.view, Qt::Key_Tab, 1, "Thanks @johnny "},
        {fields.field, Qt::Key_Tab, 5, "Thanks @johnny "},  // the last row keeps the selection
    };
    for (const Case &c : cases) {
        fields.focus(c.widget);
        QTest::keyClicks(c.widget, QStringLiteral("Thanks @jo"));
        // With no list open, the keys below would act as ordinary text or focus keys, so the test
        // stops here. The expected text tells which case failed.
        ASSERT_TRUE(waitUntil([&] { return fields.listShown(c.widget); })) << c.expected;
        EXPECT_TRUE(c.widget->hasFocus()) << "the list never takes the focus from the text";
        EXPECT_EQ(QApplication::focusWidget(), c.widget);
        for (int i = 0; i < c.downs; ++i)
            QTest::keyClick(c.widget, Qt::Key_Down);
        QTest::keyClick(c.widget, c.key);
        EXPECT_EQ(fields.textOf(c.widget), QString::fromUtf8(c.expected));
        EXPECT_TRUE(c.widget->hasFocus()) << "the key did not move the focus";
        EXPECT_TRUE(waitUntil([&] { return !fields.listShown(c.widget); })) << "the caret left the token";
        // Each widget serves two cases and has to be empty before the next one types.
        if (c.widget == fields.view)
            fields.view->clear();
        else
            fields.field->clear();
    }
}

TEST(Autocomplete, AListThatCameBeforeTheLastKeysCompletesTheTokenAsItIsNow)
{
    Fields fields;
    for (QWidget *widget : {static_cast<QWidget *>(fields.view), static_cast<QWidget *>(fields.field)}) {
        fields.focus(widget);
        QTest::keyClicks(widget, QStringLiteral("Thanks @jo"));
        ASSERT_TRUE(waitUntil([&] { return fields.listShown(widget); }));
        // Two more keys and Return before the list for "@john" has come: the list shown is still
        // the one for "@jo".
        QTest::keyClicks(widget, QStringLiteral("hn"));
        // Sent with no wait after "hn", as a wait would let the newer list arrive. The replacement
        // must cover the five characters of "@john"; covering only the three of "@jo" would leave
        // "Thanks @john hn".
        QTest::keyClick(widget, Qt::Key_Return);
        EXPECT_EQ(fields.textOf(widget), QStringLiteral("Thanks @john "))
            << "the typed rest of the token stayed behind";
        EXPECT_TRUE(waitUntil([&] { return !fields.listShown(widget); }));
        if (widget == fields.view)
            fields.view->clear();
        else
            fields.field->clear();
    }
}

TEST(Autocomplete, EscapeClosesTheListWhichStaysClosedUntilTheTokenChanges)
{
    Fields fields;
    fields.focus(fields.view);
    QTest::keyClicks(fields.view, QStringLiteral("@j"));
    ASSERT_TRUE(waitUntil([&] { return fields.listShown(fields.view); }));
    QTest::keyClick(fields.view, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !fields.listShown(fields.view); }));
    EXPECT_FALSE(fields.view->currentPopoverToken().has_value());

    // The caret goes in front of the j and back behind it, which ends in the same token "@j" that
    // Escape dismissed.
    QTest::keyClick(fields.view, Qt::Key_Left);
    QTest::keyClick(fields.view, Qt::Key_Right);
    // Proving that no list comes means waiting out the whole time, so the limit is a short 0.3.
    EXPECT_FALSE(waitUntil([&] { return fields.listShown(fields.view); }, 0.3)) << "the same token asks nothing";
    // The token becomes "@ja", which still fits jane, so there is a row to show.
    QTest::keyClick(fields.view, Qt::Key_A);
    EXPECT_TRUE(waitUntil([&] { return fields.listShown(fields.view); })) << "typing in the token opens it again";

    QTest::keyClick(fields.view, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !fields.listShown(fields.view); }));
    QTest::keyClick(fields.view, Qt::Key_Return);
    EXPECT_EQ(fields.view->toPlainText(), QStringLiteral("@ja\n")) << "with the list closed Return is a line break";
}

TEST(Autocomplete, TheFieldRegistersEachProviderOnceHoweverOftenItGainsTheFocus)
{
    Fields fields;
    EXPECT_EQ(fields.field->fieldEditor(), nullptr) << "no editor before the first edit";
    // With the focus call after the loop the field gains the focus four times. Adding its sources
    // anew each time would leave four in the view model and send four requests for one token.
    for (int round = 0; round < 3; ++round) {
        fields.focus(fields.field);
        fields.focus(fields.view);
    }
    fields.focus(fields.field);
    ASSERT_NE(fields.field->fieldEditor(), nullptr);
    EXPECT_EQ(fields.field->fieldEditor()->viewModel()->dataSourceCount(), 1);
    QTest::keyClicks(fields.field, QStringLiteral("@"));
    ASSERT_TRUE(waitUntil([&] { return fields.listShown(fields.field); }));
    EXPECT_EQ(fields.logins->queries, QStringList{QString()}) << "one request for the one token";
}

TEST(Autocomplete, TheFieldRenewsItsPlaceholderAndPreferenceBindingEachTimeEditingBegins)
{
    Fields fields;
    int bound = 0;
    int ended = 0;
    fields.field->autocompleteCell()->setPlaceholderString(QStringLiteral("Summary"));
    // Called when an edit begins, and its disposable is kept until the next edit begins. Losing
    // the focus does not end the binding, hence two begun and one ended after field, view, field.
    fields.field->autocompleteCell()->setBindFieldEditorPreferences([&](QWidget *editor) {
        EXPECT_EQ(editor, fields.field);
        ++bound;
        return rx::Disposable::create([&] { ++ended; });
    });
    fields.focus(fields.field);
    fields.focus(fields.view);
    fields.focus(fields.field);
    EXPECT_EQ(bound, 2);
    EXPECT_EQ(ended, 1) << "the binding of the edit before ends when the next begins";
    EXPECT_EQ(fields.field->placeholderText(), QStringLiteral("Summary"));

    QLineEdit plain;
    EXPECT_EQ(fields.field->autocompleteCell()->fieldEditorForView(&plain), nullptr)
        << "only a completing field gets a completing editor";
}

// Half of the spare height goes above the text, rounded down: bounds of 31 leave 11 spare and move
// the top by 5. The height shrinks by the same 5 to 26, so the bottom edge stays in place. Bounds
// lower than the text, such as 12, must not give a negative offset, and text of several lines
// stays at the top.
TEST(Autocomplete, TheFieldCentresItsTextInTallerBounds)
{
    struct Case {
        double boundsHeight;
        bool singleLine;
        double offset;
    };
    // Natural height 20.
    const Case cases[] = {{30, true, 5}, {31, true, 5}, {20, true, 0}, {12, true, 0}, {30, false, 0}};
    for (const Case &c : cases) {
        const QRectF bounds(3, 4, 100, c.boundsHeight);
        const QRectF drawing = VLAutocompleteTextFieldCell::drawingRectForBounds(bounds, 20, c.singleLine);
        EXPECT_EQ(drawing.top(), bounds.top() + c.offset) << c.boundsHeight;
        EXPECT_EQ(drawing.height(), bounds.height() - c.offset) << c.boundsHeight;
        EXPECT_EQ(drawing.left(), bounds.left());
        EXPECT_EQ(drawing.width(), bounds.width());
    }
}

TEST(Autocomplete, SelectingTheFirstVisibleRowOfAListBelowTheTextColoursThePopoverBlue)
{
    Fields fields;
    fields.focus(fields.view);
    QTest::keyClicks(fields.view, QStringLiteral("@j"));
    ASSERT_TRUE(waitUntil([&] { return fields.listShown(fields.view); }));
    VLPopover *popover = fields.view->popover();
    // The colour applies to a popover below the text, where the first row touches the popover's
    // upper edge, so the placement is checked before any colour.
    ASSERT_EQ(popover->popoverEdge(), Qt::BottomEdge);
    EXPECT_EQ(popover->fillColor(), VLAutocompletePopoverTableRowView::topColor());
    QTest::keyClick(fields.view, Qt::Key_Down);
    EXPECT_EQ(popover->fillColor(), QColor(Qt::white));
    // The first Up returns from the second row to the first, and the next one has nowhere to go
    // and must change neither row nor colour.
    QTest::keyClick(fields.view, Qt::Key_Up);
    QTest::keyClick(fields.view, Qt::Key_Up);
    EXPECT_EQ(fields.editorOf(fields.view)->popoverViewController()->selectedRow(), 0) << "the first row keeps it";
    EXPECT_EQ(popover->fillColor(), VLAutocompletePopoverTableRowView::topColor());
}

// ---- Emoji

class EmojiCatalogue {
public:
    // The file object is closed, and its data written out, when the constructor ends, so the file
    // is complete before catalogue() can be called.
    explicit EmojiCatalogue(const QJsonObject &table)
    {
        QFile file(folder.filePath(QStringLiteral("emoji.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(table).toJson());
    }
    VLEmojificationNexusPtr catalogue() const { return VLEmojificationNexus::catalogueInFolder(folder.path()); }

private:
    // Removed with this object, which therefore has to outlive the use of its folder.
    TempDir folder;
};

TEST(AutocompleteEmoji, OffersTheAbbreviationsThatBeginWithTheWordEachWithItsPicture)
{
    const EmojiCatalogue table(QJsonObject{{QStringLiteral("smile"), QStringLiteral("\U0001F604")},
                                           {QStringLiteral("smiley"), QStringLiteral("\U0001F603")},
                                           {QStringLiteral("smirk"), QStringLiteral("\U0001F60F")},
                                           {QStringLiteral("+1"), QStringLiteral("\U0001F44D")},
                                           {QStringLiteral("tada"), QStringLiteral("\U0001F389")},
                                           {QStringLiteral("smile_cat"), true}});  // no picture
    const VLEmojiAutocompleteDataSource emoji(table.catalogue());
    struct Case {
        const char *query;
        QStringList expected;
        const char *why;
    };
    // clang-format off
    const Case cases[] = {
        {"",     {},                              "a colon alone offers nothing"},
        {"smi",  {":smile:", ":smiley:", ":smirk:"}, "in order; an abbreviation without a picture is left out"},
        {"SMI",  {},                              "letter case counts"},
        {"+1",   {":+1:"},                        "a plus sign and a digit"},
        {"x",    {},                              "nothing begins with it"},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Tells a signal that completed with no items, as for "x", from one that failed, since
        // both give an empty vector.
        bool success = false;
        const std::vector<VLAutocompleteItem> items =
            emoji.completionsForString(QString::fromUtf8(c.query)).toVector(&success);
        EXPECT_TRUE(success);
        QStringList texts;
        for (const VLAutocompleteItem &item : items) {
            texts << item.autocompleteString();
            EXPECT_FALSE(item.representedObject().value<QImage>().isNull()) << c.why;
        }
        EXPECT_EQ(texts, c.expected) << c.why;
    }
    const VLEmojiAutocompleteDataSource none(nullptr);
    EXPECT_TRUE(none.completionsForString(QStringLiteral("smi")).toVector().empty()) << "no catalogue, nothing";
}

// How many pixels are neither transparent nor grey.
int colouredPixels(const QImage &image)
{
    int count = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor colour = argb.pixelColor(x, y);
            // Black, white and grey have a saturation of 0, so a glyph drawn in plain text colour
            // counts nothing. The alpha limit leaves out faint edge pixels.
            if (colour.alpha() > 128 && colour.hsvSaturation() > 80)
                ++count;
        }
    return count;
}

TEST(AutocompleteEmoji, PicturesAreDrawnInColourFromTheEmojiFontOnceEach)
{
    ASSERT_TRUE(VLEmojiPictures::hasColourFont()) << "fonts-noto-color-emoji is installed by scripts/install-deps";
    const QString party = QStringLiteral("\U0001F389");
    // The count belongs to the whole process and may include earlier drawings, so only the
    // difference is checked. The request for size 16 below must not raise it again.
    const int before = VLEmojiPictures::drawnCount();
    const QImage picture = VLEmojiPictures::picture(party, 32);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(32, 32));
    EXPECT_GT(colouredPixels(picture), 50) << "a colour picture, not a black glyph";
    EXPECT_FALSE(VLEmojiPictures::picture(party, 16).isNull());
    EXPECT_EQ(VLEmojiPictures::drawnCount(), before + 1) << "other sizes are scaled from the kept drawing";

    QImage fromThread;
    std::thread drawing([&] { fromThread = VLEmojiPictures::picture(QStringLiteral("\U0001F41B"), 24); });
    // The image is written by the other thread, and only the join makes it right to read it here.
    drawing.join();
    EXPECT_GT(colouredPixels(fromThread), 20) << "drawn off the main thread";
    EXPECT_TRUE(VLEmojiPictures::picture(QString(), 16).isNull());
}

// ---- The composer

class AutocompleteComposerTest : public ChangesModelTest {};

// The same user cache serves a composer without a hosted repository and one with it, which shows
// that the third source comes from the repository.
TEST_F(AutocompleteComposerTest, BothFieldsCompleteUsersEmojiAndIssuesOfAHostedRepository)
{
    const APIServer server = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://vantrel.example")));
    auto hosted = std::make_shared<APIRepository>();
    hosted->setServer(server);
    hosted->setOwnerLogin(QStringLiteral("octo"));
    hosted->setName(QStringLiteral("repo"));
    auto john = std::make_shared<APIUser>();
    john->setObjectID(QStringLiteral("7"));
    john->setLogin(QStringLiteral("john"));
    john->setName(QStringLiteral("John Appleseed"));
    john->setEmail(QStringLiteral("john@example.com"));
    john->setServer(server);
    const auto cache = VLVantrelUserCache::createMemoryStoreAndSeedWithUsers({john});
    ASSERT_NE(cache, nullptr);

    // Without a counterpart: users and emoji.
    makeModel();
    {
        // The sources are counted after view() has been called. The block ends this composer
        // before makeModel() runs again.
        VLCommitMessageViewController composer(model, nullptr, cache);
        composer.view();
        EXPECT_EQ(composer.autocompleteDataSources().size(), 2u);
    }

    repository->setVantrelRepository(hosted);
    makeModel();
    QWidget window;
    VLCommitMessageViewController composer(model, nullptr, cache);
    // Done before the window is shown, because a child added to a visible window stays hidden
    // until it is shown itself.
    composer.view()->setParent(&window);
    window.resize(520, 240);
    composer.view()->resize(520, 240);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(composer.autocompleteDataSources().size(), 3u) << "users, emoji and issues";

    VLAutocompleteTextField *summary = composer.commitSummaryField();
    summary->setFocus();
    ASSERT_TRUE(waitUntil([&] { return summary->hasFocus(); }));
    QTest::keyClicks(summary, QStringLiteral("Thanks @jo"));
    ASSERT_TRUE(waitUntil([&] { return summary->fieldEditor() && summary->fieldEditor()->isPopoverShown(); }));
    QTest::keyClick(summary, Qt::Key_Return);
    // Read from the view model and not the field, which shows that an inserted completion reaches
    // the commit message as typed text does.
    EXPECT_EQ(model->commitMessageViewModel()->commitSummary().get(), QStringLiteral("Thanks @john "));
    EXPECT_TRUE(summary->hasFocus()) << "Return chose the completion and did not move on";
    // The next Return must find the list closed, or it could choose a completion again instead of
    // moving on.
    ASSERT_TRUE(waitUntil([&] { return !summary->fieldEditor()->isPopoverShown(); }));
    QTest::keyClick(summary, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return composer.commitDescriptionField()->hasFocus(); }))
        << "with the list closed Return moves on to the description";
}

}  // namespace
