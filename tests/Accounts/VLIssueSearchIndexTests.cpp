#include "Accounts/VLIssueSearchIndex.h"
#include "Extensions/VLSearchFolding.h"
#include "QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

VLIssueSearchIndex::Issue issue(const QString &id, const QString &number, const QString &title)
{
    return {id, number, title, vl_foldedForSearch(title).toUtf8()};
}

VLIssueSearchIndex::Change removal(const QString &id)
{
    return {true, {id, {}, {}, {}}};
}

VLIssueSearchIndex::Change upsert(const QString &id, const QString &number, const QString &title)
{
    return {false, issue(id, number, title)};
}

// "id number title" of every issue found, in the order found.
QStringList find(const VLIssueSearchIndex &index, const QString &text)
{
    QStringList lines;
    for (const VLCachedIssue &found : index.find(text)) {
        EXPECT_EQ(found.repositoryID(), QStringLiteral("repo"));
        lines << found.id() + u' ' + found.number() + u' ' + found.title();
    }
    return lines;
}

}  // namespace

TEST(VLIssueSearchIndexTest, AMatchMustLieInsideOneTitleAndIssuesComeInTheOrderOfTheirIds)
{
    const VLIssueSearchIndex index("repo",
                                   {issue("30", "3", "ab"), issue("10", "1", "cd ab"), issue("20", "2", "cdx")});
    const struct {
        QString text;
        QStringList expected;
    } cases[] = {
        {"bc", {}},  // "…ab" then "cd…" in the packed titles: across two titles, in neither
        {"b", {"10 1 cd ab", "30 3 ab"}},
        {"cd", {"10 1 cd ab", "20 2 cdx"}},
        {"dx", {"20 2 cdx"}},
        {"ab", {"10 1 cd ab", "30 3 ab"}},
        {"2", {"20 2 cdx"}},
        {"", {"10 1 cd ab", "20 2 cdx", "30 3 ab"}},
        {QString(QChar(0)), {}},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(find(index, testCase.text), testCase.expected) << testCase.text.toStdString();
}

TEST(VLIssueSearchIndexTest, ChangesGiveTheIndexTheStoreWouldHold)
{
    const VLIssueSearchIndex before("repo", {issue("2", "2", "two"), issue("4", "4", "four"), issue("6", "6", "six")});
    const auto after = before.applying({
        removal("4"), upsert("6", "600", "six retitled"),              // an issue there keeps its number
        upsert("5", "5", "five"),                                      // new ones take their place among the ids
        upsert("1", "1", "one"), upsert("5", "500", "five retitled"),  // added, then retitled in the same write
        removal("2"), upsert("2", "22", "two again"),                  // removed, then added again: a new row
        removal("9"),                                                  // never there
    });
    EXPECT_EQ(find(*after, QString()),
              (QStringList{"1 1 one", "2 22 two again", "5 5 five retitled", "6 6 six retitled"}));
    EXPECT_EQ(find(*after, "retitled"), (QStringList{"5 5 five retitled", "6 6 six retitled"}));
    EXPECT_EQ(find(*after, "four"), QStringList());
    EXPECT_EQ(find(before, QString()), (QStringList{"2 2 two", "4 4 four", "6 6 six"})) << "an index never changes";
}
