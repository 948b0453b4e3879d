/*
 * Checks how plain text gains links for issues and users and images for emoji, both as attributed
 * text and as HTML. The fixture feeds one text, a repository and an emoji catalogue to the filter
 * and flattens the result to a single string, so a table of inputs and expected strings can pin
 * position and attributes together. Further tests take the layers below one at a time: the joined
 * regular expression that tells which component matched, the attributed text that splits and joins
 * runs, and the catalogue read from a folder. Absent results are kept apart from empty ones
 * throughout, since the filter gives back optionals.
 */
#include "Commits/VLTextFilter.h"

#include "QtPrinters.h"
#include "StandardErrorCapture.h"
#include "TextFilterTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The text with each attributed run written as "[text key=value …]" (keys in alphabetical order,
// images as "*"), so that one string shows
// where every link and image landed and what it carries.
QString described(const VLAttributedText &text)
{
    static const QMap<QString, QString> shortNames = {
        {VLLinkAttributeName, QStringLiteral("link")},
        {VLTextFilterIssueReferenceAttributeName, QStringLiteral("issue")},
        {VLTextFilterUserNameAttributeName, QStringLiteral("user")},
        {VLTextFilterEmojiAbbreviationAttributeName, QStringLiteral("emoji")},
        {VLToolTipAttributeName, QStringLiteral("tip")},
        {VLAttachmentAttributeName, QStringLiteral("image")},
        {VLBaselineOffsetAttributeName, QStringLiteral("baseline")},
    };
    QString out;
    for (const VLAttributedText::Run &run : text.runs()) {
        QString piece = text.string().mid(run.range.location, run.range.length);
        // U+FFFC is Unicode's object replacement character, the one character an image takes up in
        // the string. It is unreadable in a failure message, hence the swap.
        piece.replace(QChar(0xFFFC), QStringLiteral("*"));
        // A run without attributes is written bare, so brackets in an expected string always mean
        // that something is attached.
        if (run.attributes.isEmpty()) {
            out += piece;
            continue;
        }
        QStringList parts;
        for (auto it = run.attributes.cbegin(); it != run.attributes.cend(); ++it) {
            QString value;
            // The type is tested as well as the key, so a value of another type under the
            // attachment key falls through to the plain text form instead of printing an empty
            // attachment.
            if (it.value().canConvert<VLTextAttachment>() && it.key() == VLAttachmentAttributeName) {
                const auto attachment = it.value().value<VLTextAttachment>();
                value = QStringLiteral("%1@%2x%3 (%4)")
                            .arg(attachment.imagePath)
                            .arg(attachment.size.width())
                            .arg(attachment.size.height())
                            .arg(attachment.accessibilityDescription);
            } else if (it.value().typeId() == QMetaType::QUrl) {
                // Fully encoded, so that percent escapes in an address show up in the expected
                // strings.
                value = it.value().toUrl().toString(QUrl::FullyEncoded);
            } else {
                value = it.value().toString();
            }
            // A key missing from the table is printed under its full name, so an unexpected
            // attribute makes the comparison fail instead of being dropped.
            parts << shortNames.value(it.key(), it.key()) + u'=' + value;
        }
        // Sorted after the short names are in place, so the order in an expected string does not
        // depend on the full attribute names: "issue=12" comes before "link=...".
        parts.sort();
        out += u'[' + piece + u' ' + parts.join(u' ') + u']';
    }
    return out;
}

class VLTextFilterTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared and destroyed in reverse. The folder
    // must stay above the catalogue, which is read from it and goes away first.
    EmojiCatalogueFolder emojiFolder{standardEmojiAbbreviations()};
    VLEmojificationNexusPtr catalogue = emojiFolder.catalogue();
    APIRepositoryPtr repository = hostedRepository();

    QString attributed(const QString &text, const APIRepositoryPtr &from) const
    {
        // An absent result prints as "(nothing)", which keeps it apart from a present but empty
        // text, printed as an empty string.
        const std::optional<VLAttributedText> result = VLTextFilter::attributedStringWithString(text, from, catalogue);
        return result ? described(*result) : QStringLiteral("(nothing)");
    }
    QString html(const QString &text, const APIRepositoryPtr &from) const
    {
        return VLTextFilter::HTMLStringWithString(text, from, catalogue).value_or(QStringLiteral("(nothing)"));
    }
};

// Both strings are UTF-8 and have to be read with fromUtf8; Latin-1 would turn one accented letter
// into two characters.
struct FilterCase {
    const char *input;
    const char *expected;
};

TEST_F(VLTextFilterTest, IssueAndUserReferencesAreLinkedOnlyAtWordBoundaries)
{
    const FilterCase cases[] = {
        {"Fixes #12.", "Fixes [#12 issue=12 link=https://vantrel.test/octo/repo/issues/12]."},
        {"#7", "[#7 issue=7 link=https://vantrel.test/octo/repo/issues/7]"},
        {"(#7)", "([#7 issue=7 link=https://vantrel.test/octo/repo/issues/7])"},
        {"x#12", "x#12"},
        {"a#12 #12a #1_2", "a#12 #12a #1_2"},
        // Word characters are Unicode's: a letter with an accent is a word character.
        {"caf\u00e9#12 #12\u00e9", "caf\u00e9#12 #12\u00e9"},
        {"# 12 #", "# 12 #"},
        {"see @dev-user!", "see [@dev-user link=https://vantrel.test/dev-user user=dev-user]!"},
        {"-@x", "-[@x link=https://vantrel.test/x user=x]"},
        {"@-x", "@-x"},
        {"mail@example.com", "mail@example.com"},
        {"@9lives and @me",
         "[@9lives link=https://vantrel.test/9lives user=9lives] and [@me link=https://vantrel.test/me user=me]"},
    };
    for (const FilterCase &test : cases)
        EXPECT_EQ(attributed(QString::fromUtf8(test.input), repository), QString::fromUtf8(test.expected))
            << test.input;
}

TEST_F(VLTextFilterTest, KnownEmojiWithAnImageBecomeOneImageCharacter)
{
    // In "::smile::" the match starts at the second colon, because the first is followed by
    // another colon and not by an abbreviation. The outer colons therefore remain around the
    // image.
    const FilterCase cases[] = {
        {":smile: :frown:", "[* emoji=smile image=emoji:smile@16x16 (smile emoji) tip=smile] :frown:"},
        // Known, but without an image: left as it is.
        {":heart:", ":heart:"},
        // The abbreviation is taken literally ("+" is no repetition).
        {":+1: :1:", "[* emoji=+1 image=emoji:+1@16x16 (+1 emoji) tip=+1] :1:"},
        {"::smile::", ":[* emoji=smile image=emoji:smile@16x16 (smile emoji) tip=smile]:"},
        {"::", "::"},
    };
    for (const FilterCase &test : cases)
        EXPECT_EQ(attributed(QString::fromUtf8(test.input), repository), QString::fromUtf8(test.expected))
            << test.input;
}

TEST_F(VLTextFilterTest, LaterReplacementsLandWhereTheirMatchWasAfterEarlierOnesChangedTheLength)
{
    // In the input the matches start at 0, 8, 11, 16 and 20. The first image shortens the text by
    // 6 characters and the second by 3, so "#1" moves to 2, ":+1:" to 5, "@me" to 16 - 9 = 7 and
    // the last emoji to 11. A replacement made at its original position would hit the wrong
    // characters.
    const QString input = QStringLiteral(":smile: #1 :+1: @me :smile:");
    const std::optional<VLAttributedText> result =
        VLTextFilter::attributedStringWithString(input, repository, catalogue);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->string(),
              QString(QChar(0xFFFC)) + QStringLiteral(" #1 ") + QChar(0xFFFC) + QStringLiteral(" @me ")
                  + QChar(0xFFFC));
    EXPECT_EQ(result->attribute(VLTextFilterIssueReferenceAttributeName, 2).toString(), QStringLiteral("1"));
    VLRange userRun;
    EXPECT_EQ(result->attribute(VLTextFilterUserNameAttributeName, 7, &userRun).toString(), QStringLiteral("me"));
    // The run covers "@me" including its sign, while the attribute's value is the bare name.
    EXPECT_EQ(userRun, (VLRange{7, 3}));
    EXPECT_EQ(result->attribute(VLTextFilterEmojiAbbreviationAttributeName, 5).toString(), QStringLiteral("+1"));
    EXPECT_EQ(result->attribute(VLTextFilterEmojiAbbreviationAttributeName, 11).toString(), QStringLiteral("smile"));
}

TEST_F(VLTextFilterTest, WithoutARepositoryOnlyEmojiAreReplaced)
{
    EXPECT_EQ(attributed(QStringLiteral("#12 @me :smile:"), nullptr),
              QStringLiteral("#12 @me [* emoji=smile image=emoji:smile@16x16 (smile emoji) tip=smile]"));
    // No text gives no result, whereas the null string on the next line counts as a text of length
    // zero and gives an empty one.
    EXPECT_FALSE(VLTextFilter::attributedStringWithString(std::nullopt, repository, catalogue));
    EXPECT_EQ(attributed(QString(), repository), QString());
}

TEST_F(VLTextFilterTest, ARepositoryWithoutAWebPageLinksUsersButNotIssues)
{
    // The empty address takes away the issue's link because that is built on the repository's
    // page. The user's link is not built on it and stays.
    EXPECT_EQ(attributed(QStringLiteral("#12 @me"), hostedRepository(QUrl())),
              QStringLiteral("#12 [@me link=https://vantrel.test/me user=me]"));
}

TEST_F(VLTextFilterTest, WithoutEmojiAbbreviationsNothingIsTakenForAnEmoji)
{
    // An empty list of abbreviations would make the pattern ":():", which takes "::" for an emoji.
    EmojiCatalogueFolder emptyFolder({});
    const VLEmojificationNexusPtr empty = emptyFolder.catalogue();
    // A catalogue that lists nothing is still a catalogue. It has to be distinguished from a null
    // pointer, which the loop below passes as its second case.
    ASSERT_TRUE(empty);
    EXPECT_EQ(VLTextFilter::emojiRegex(empty), nullptr);
    for (const VLEmojificationNexusPtr &none : {empty, VLEmojificationNexusPtr()}) {
        // The issue is still linked, which shows that leaving out the emoji expression does not
        // disturb the others.
        const auto result =
            VLTextFilter::attributedStringWithString(QStringLiteral("a::b :smile: #3"), repository, none);
        ASSERT_TRUE(result);
        EXPECT_EQ(described(*result),
                  QStringLiteral("a::b :smile: [#3 issue=3 link=https://vantrel.test/octo/repo/issues/3]"));
        EXPECT_EQ(VLTextFilter::HTMLStringWithString(QStringLiteral("a::b"), repository, none), QStringLiteral("a::b"));
    }
}

TEST_F(VLTextFilterTest, TheHTMLFormEscapesEveryPieceOfTheText)
{
    // The text between matches and the text inside links are both escaped, while the tags the
    // filter adds are not. In "<@me>" the brackets become entities on either side of a working
    // link. A line feed becomes a break, and a known emoji without an image stays as typed.
    const FilterCase cases[] = {
        {"a < b\nc", "a &lt; b<br/>c"},
        {"it's #5", "it&apos;s <a href=\"https://vantrel.test/octo/repo/issues/5\" id=\"issue\">#5</a>"},
        // An entity in the text is text: it is escaped, never read as the character it names.
        {"&lt;b&gt; & \"x\"", "&amp;lt;b&amp;gt; &amp; &quot;x&quot;"},
        {"<@me>", "&lt;<a href=\"https://vantrel.test/me\" id=\"username\">@me</a>&gt;"},
        {"x:smile:y\n:heart:",
         "x<img src=\"emoji:smile\" width=\"16\" height=\"16\" style=\"vertical-align: text-bottom;\" "
         "/>y<br/>:heart:"},
    };
    for (const FilterCase &test : cases) {
        const QString expected = QString::fromUtf8(test.expected);
        EXPECT_EQ(html(QString::fromUtf8(test.input), repository), expected) << test.input;
    }
    EXPECT_FALSE(VLTextFilter::HTMLStringWithString(std::nullopt, repository, catalogue));
}

TEST_F(VLTextFilterTest, TheHTMLFormLinksOnlyToWebPagesAndKeepsAddressesInsideTheAttribute)
{
    // Without a repository: plain escaped text, emoji still shown.
    EXPECT_EQ(html(QStringLiteral("#12 @me's"), nullptr), QStringLiteral("#12 @me&apos;s"));
    EXPECT_TRUE(html(QStringLiteral(":smile:"), nullptr).startsWith(QStringLiteral("<img src=\"emoji:smile\"")));

    // A hosted repository whose page is no web address gets no issue link.
    EXPECT_EQ(html(QStringLiteral("#5"), hostedRepository(QUrl(QStringLiteral("javascript:alert(1)//")))),
              QStringLiteral("#5"));

    // Quotes and angle brackets in the address cannot end the attribute.
    const QString quoted =
        html(QStringLiteral("#5"), hostedRepository(QUrl(QStringLiteral("https://vantrel.test/o/r\"><script>"))));
    // This check would also pass if no link were made at all, so the next two make sure that one
    // is.
    EXPECT_FALSE(quoted.contains(QStringLiteral("<script>"))) << quoted.toStdString();
    // Two attributes, href and id, have two quotes each. A fifth would be the quote from the
    // address ending the attribute early.
    EXPECT_EQ(quoted.count(u'"'), 4) << quoted.toStdString();
    EXPECT_TRUE(quoted.startsWith(QStringLiteral("<a href=\"https://vantrel.test/o/r"))) << quoted.toStdString();
}

TEST_F(VLTextFilterTest, LinkTextsAndBaselinesCarryExactlyTheirAttributes)
{
    // The link attribute comes from the address and the named attribute from the last two
    // arguments, with nothing else added.
    const auto link =
        VLTextFilter::attributedStringWithLinkText(QStringLiteral("#1"), QUrl(QStringLiteral("https://h/1")),
                                                   VLTextFilterIssueReferenceAttributeName, QStringLiteral("1"));
    ASSERT_TRUE(link);
    EXPECT_EQ(described(*link), QStringLiteral("[#1 issue=1 link=https://h/1]"));
    // Empty text or an empty address gives no result, since either would leave a link that cannot
    // be seen or followed.
    EXPECT_FALSE(VLTextFilter::attributedStringWithLinkText(QString(), QUrl(QStringLiteral("https://h/1")),
                                                            QStringLiteral("a"), 1));
    EXPECT_FALSE(VLTextFilter::attributedStringWithLinkText(QStringLiteral("#1"), QUrl(), QStringLiteral("a"), 1));

    // A catalogue entry without an image and a missing catalogue both end in no result, which
    // leaves the caller to keep the typed text.
    EXPECT_FALSE(VLTextFilter::attributedStringForEmojiWithAbbreviation(QStringLiteral("heart"), catalogue));
    EXPECT_FALSE(VLTextFilter::attributedStringForEmojiWithAbbreviation(QStringLiteral("smile"), nullptr));

    const auto text = VLTextFilter::attributedStringWithString(QStringLiteral("a :smile: b #1"), repository, catalogue);
    ASSERT_TRUE(text);
    // The offset goes on the image's run alone; the plain text and the issue link keep exactly the
    // attributes they had.
    EXPECT_EQ(described(VLTextFilter::adjustAttachmentBaselineInAttributedString(*text, -3.5)),
              QStringLiteral("a [* baseline=-3.5 emoji=smile image=emoji:smile@16x16 (smile emoji) tip=smile] b "
                             "[#1 issue=1 link=https://vantrel.test/octo/repo/issues/1]"));
}

TEST(VLTextFilterURLTest, AppendedPathComponentsStayOneComponent)
{
    EXPECT_EQ(
        VLTextFilter::URLByAppendingPathComponent(QUrl(QStringLiteral("https://h/o/r")), QStringLiteral("issues")),
        QUrl(QStringLiteral("https://h/o/r/issues")));
    // A slash already at the end of the path is not doubled, and the bare host in the next case
    // gains the one it lacks.
    EXPECT_EQ(VLTextFilter::URLByAppendingPathComponent(QUrl(QStringLiteral("https://h/")), QStringLiteral("me")),
              QUrl(QStringLiteral("https://h/me")));
    // The slash, question mark and number sign are escaped; left as they are they would start a
    // new component, a query and a fragment. The comparison uses the encoded form so that the
    // escapes themselves are checked.
    EXPECT_EQ(VLTextFilter::URLByAppendingPathComponent(QUrl(QStringLiteral("https://h")), QStringLiteral("a/b?c#d"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://h/a%2Fb%3Fc%23d"));
}

TEST(VLSumRegularExpressionTest, GroupsAreNumberedAcrossTheComponentsAndEachMatchNamesItsComponent)
{
    const auto a = std::make_shared<const QRegularExpression>(QStringLiteral("(a)(b)"));
    const auto b = std::make_shared<const QRegularExpression>(QStringLiteral("(c)"));
    const VLSumRegularExpression sum({a, b}, {});
    ASSERT_TRUE(sum.isValid());
    // Each component is wrapped in a group of its own and the wrapped parts are joined as
    // alternatives. Groups count by opening parenthesis: A has its wrapper at 1 and its own groups
    // at 2 and 3, and B has its wrapper at 4 and its group at 5.
    EXPECT_EQ(sum.regularExpression().pattern(), QStringLiteral("((a)(b))|((c))"));
    EXPECT_EQ(sum.componentExpressions(), (std::vector<VLRegularExpressionPtr>{a, b}));

    const QRegularExpressionMatch byB = sum.regularExpression().match(QStringLiteral("xc"));
    EXPECT_EQ(byB.capturedStart(4), 1) << "B's wrapping group is group 4 of the sum";
    // A's wrapper took no part in this match, so there is no subresult for A.
    EXPECT_FALSE(sum.subresultOfResult(byB, a));
    const std::optional<VLRegexSubresult> ofB = sum.subresultOfResult(byB, b);
    ASSERT_TRUE(ofB);
    EXPECT_EQ(ofB->regularExpression, b);
    // Index 0 is the component's whole match and index 1 its first group, so the caller can use
    // the component's own numbering. The positions still count from the start of the searched
    // text, where "c" is at 1.
    EXPECT_EQ(ofB->ranges, (std::vector<VLRange>{{1, 1}, {1, 1}}));

    const QRegularExpressionMatch byA = sum.regularExpression().match(QStringLiteral("..ab"));
    EXPECT_FALSE(sum.subresultOfResult(byA, b));
    const std::optional<VLRegexSubresult> ofA = sum.subresultOfResult(byA, a);
    ASSERT_TRUE(ofA);
    // In "..ab" the whole match is at 2 with length 2, "a" at 2 and "b" at 3.
    EXPECT_EQ(ofA->ranges, (std::vector<VLRange>{{2, 2}, {2, 1}, {3, 1}}));

    // Components are told apart by identity: an equal expression that is not in the sum is refused.
    const auto equalToB = std::make_shared<const QRegularExpression>(QStringLiteral("(c)"));
    // The statement runs in a child process, so its abort does not end the tests. The pattern has
    // to appear in what the child prints, so that a crash for some other reason does not pass.
    EXPECT_DEATH(sum.subresultOfResult(byB, equalToB), "componentExpressionIndex != NSNotFound");
}

TEST(VLSumRegularExpressionTest, APatternThatDoesNotCompileReportsTheError)
{
    Error error;
    // Wrapped in its group the pattern becomes "((a)", one parenthesis short. Construction still
    // yields an object, so callers have to ask isValid before matching.
    const VLSumRegularExpression sum({std::make_shared<const QRegularExpression>(QStringLiteral("(a"))}, {}, &error);
    EXPECT_FALSE(sum.isValid());
    EXPECT_FALSE(error.isNull());
}

TEST(VLSumRegularExpressionTest, TheFirstComponentInTheListWinsWhereSeveralMatch)
{
    const auto longer = std::make_shared<const QRegularExpression>(QStringLiteral("ab"));
    const auto shorter = std::make_shared<const QRegularExpression>(QStringLiteral("a"));
    // Alternatives are tried in list order at each position, not by length. With "ab" first the
    // matches are 2 long; with "a" first they are 1 long and the "b" is passed over. Both orders
    // find matches at 0 and 3.
    for (const auto &order :
         {std::vector<VLRegularExpressionPtr>{longer, shorter}, std::vector<VLRegularExpressionPtr>{shorter, longer}}) {
        std::vector<std::pair<VLRegularExpressionPtr, VLRange>> seen;
        VLTextFilter::matchRegularExpressions(order, QStringLiteral("ab ab"),
                                              [&](const std::optional<VLRegexSubresult> &result, bool *) {
                                                  // A failed assertion leaves the lambda alone, not
                                                  // the test, and the result is then not recorded. The
                                                  // size check below catches the shortfall.
                                                  ASSERT_TRUE(result);
                                                  seen.emplace_back(result->regularExpression, result->range());
                                              });
        const qsizetype length = order.front() == longer ? 2 : 1;
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], std::make_pair(order.front(), VLRange{0, length}));
        EXPECT_EQ(seen[1], std::make_pair(order.front(), VLRange{3, length}));
    }

    int calls = 0;
    VLTextFilter::matchRegularExpressions({shorter}, QStringLiteral("aaa"),
                                          [&](const std::optional<VLRegexSubresult> &, bool *stop) {
                                              // "aaa" holds three matches. Setting the flag in the
                                              // first call has to prevent the other two.
                                              ++calls;
                                              *stop = true;
                                          });
    EXPECT_EQ(calls, 1);
}

TEST(VLAttributedTextTest, RunsSplitJoinAndMoveWithTheirCharacters)
{
    VLAttributedText text(QStringLiteral("hello world"));
    // The first range covers characters 2 to 6 and the second 4 to 7. That gives five runs: 0-1
    // plain, 2-3 with b, 4-6 with both, 7 with i and 8-10 plain.
    text.addAttributes({{QStringLiteral("b"), true}}, {2, 5});
    text.addAttributes({{QStringLiteral("i"), true}}, {4, 4});
    ASSERT_EQ(text.runs().size(), 5);
    VLRange run;
    EXPECT_EQ(text.attributesAtIndex(5, &run).size(), 2);
    EXPECT_EQ(run, (VLRange{4, 3}));

    // Replacing across runs: what the replacement carries takes the replaced range's place.
    text.replaceCharacters({3, 3}, VLAttributedText(QStringLiteral("XY"), {{QStringLiteral("b"), true}}));
    // Characters 3 to 5, "lo ", make way for two, so everything from 6 onwards moves back by one.
    // The "w" with both attributes goes from 6 to 5 and the "o" with i from 7 to 6.
    EXPECT_EQ(text.string(), QStringLiteral("helXYworld"));
    EXPECT_EQ(text.attribute(QStringLiteral("b"), 2, &run), true);
    EXPECT_EQ(run, (VLRange{2, 3})) << "the replacement joins its equal neighbour";
    EXPECT_EQ(text.attributesAtIndex(5, &run).size(), 2);
    EXPECT_EQ(run, (VLRange{5, 1}));
    EXPECT_EQ(text.attribute(QStringLiteral("i"), 6, &run), true);
    EXPECT_EQ(run, (VLRange{6, 1}));
    EXPECT_TRUE(text.attributesAtIndex(9, &run).isEmpty());
    EXPECT_EQ(run, (VLRange{7, 3}));

    // With no characters left there must be no empty run either, or the text would not equal a
    // newly made one.
    text.replaceCharacters({0, text.length()}, VLAttributedText());
    EXPECT_TRUE(text.runs().isEmpty());
    EXPECT_EQ(text, VLAttributedText());
}

TEST(VLEmojificationNexusTest, TheCatalogueListsTheFilesKeysAndAddressesTheirPictures)
{
    EmojiCatalogueFolder folder(standardEmojiAbbreviations());
    const VLEmojificationNexusPtr catalogue = folder.catalogue();
    ASSERT_TRUE(catalogue);
    // "heart" is listed although it has no image, so being in this set does not mean that a
    // picture address exists.
    EXPECT_EQ(catalogue->allAbbreviations(),
              (QSet<QString>{QStringLiteral("smile"), QStringLiteral("+1"), QStringLiteral("heart")}));
    EXPECT_EQ(catalogue->localURLForEmojiWithAbbreviation(QStringLiteral("smile")),
              QUrl(QStringLiteral("emoji:smile")));
    EXPECT_EQ(VLEmojificationNexus::abbreviationForURL(QUrl(QStringLiteral("emoji:+1"))), QStringLiteral("+1"));
    EXPECT_FALSE(VLEmojificationNexus::abbreviationForURL(QUrl(QStringLiteral("file:///tmp/smile.png"))));
    EXPECT_EQ(catalogue->emojiForAbbreviation(QStringLiteral("smile")), QStringLiteral("\U0001F600"));
    EXPECT_FALSE(catalogue->localURLForEmojiWithAbbreviation(QStringLiteral("heart")));
    EXPECT_FALSE(catalogue->localURLForEmojiWithAbbreviation(QStringLiteral("unknown")));
    // A QSet has no fixed order, so the abbreviations are sorted to give the same pattern each
    // time; "+" sorts before the letters. The plus is escaped because it would otherwise be a
    // quantifier.
    EXPECT_EQ(VLTextFilter::escapedEmojiAbbreviations(catalogue), QStringLiteral("\\+1|heart|smile"));
    EXPECT_EQ(VLTextFilter::emojiRegex(catalogue)->pattern(), QStringLiteral(":(\\+1|heart|smile):"));
    // This compares pointers, and two separately compiled expressions would differ even with the
    // same pattern.
    EXPECT_EQ(VLTextFilter::emojiRegex(catalogue), VLTextFilter::emojiRegex(catalogue)) << "compiled once";
}

TEST(VLEmojificationNexusTest, AMissingOrBrokenCatalogueIsLoggedAndAbsent)
{
    TempDir empty;
    TempDir broken;
    TempDir notAnObject;
    for (const auto &[folder, contents] : {std::pair{&broken, QByteArrayLiteral("{\"smile\": ")},
                                           std::pair{&notAnObject, QByteArrayLiteral("[\"smile\"]")}}) {
        // The file is closed, and so written out, at the end of each pass, before the catalogues
        // are read.
        QFile file(folder->filePath(QStringLiteral("emoji.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    StandardErrorCapture log;
    EXPECT_EQ(VLEmojificationNexus::catalogueInFolder(empty.path()), nullptr);
    EXPECT_EQ(VLEmojificationNexus::catalogueInFolder(broken.path()), nullptr);
    EXPECT_EQ(VLEmojificationNexus::catalogueInFolder(notAnObject.path()), nullptr);
    log.restore();
    // The folder without a file accounts for the single loading error. The cut-off object and the
    // array, which is valid JSON but no object, account for the two decoding errors.
    EXPECT_EQ(log.text().count(QStringLiteral("Error loading emoji JSON file: ")), 1) << log.text().toStdString();
    EXPECT_EQ(log.text().count(QStringLiteral("Error decoding emoji JSON file: ")), 2) << log.text().toStdString();
}

}  // namespace
