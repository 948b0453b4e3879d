/*
 * Checks SpellChecker against the installed English dictionary and against tiny dictionaries
 * written into temporary folders. The fixture loads the installed one for tests of single words
 * and of ranges within a text. The loading tests first write their files with writeDictionary,
 * then compare the path chosen for a locale with the checker loaded from it. The files must be
 * complete before a checker is loaded, which holds because both are closed when the helper
 * returns.
 */
#include "SpellChecker.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

const QString systemFolder = QStringLiteral("/usr/share/hunspell");

// Writes a dictionary "name.aff"/"name.dic" of the words into the folder, in the encoding.
void writeDictionary(const QString &folder, const QString &name, const QStringList &words,
                     const char *encoding = "UTF-8")
{
    // Creates missing parents too; the callers pass folders that need not exist yet.
    QDir().mkpath(folder);
    QFile affix(folder + QLatin1Char('/') + name + QStringLiteral(".aff"));
    // A fatal check leaves only this helper, not the test that called it, which goes on without
    // the dictionary.
    ASSERT_TRUE(affix.open(QIODevice::WriteOnly));
    // The SET line tells hunspell which encoding the word list is in, so it has to name the one
    // used for the list below.
    affix.write(QByteArray("SET ") + encoding + "\n");
    QFile list(folder + QLatin1Char('/') + name + QStringLiteral(".dic"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The affix file says "ISO8859-1" while the encoder is asked for "ISO-8859-1". "UTF-8" does
    // not contain the replaced text and passes unchanged.
    QStringEncoder encode(QString::fromLatin1(encoding)
                              .replace(QStringLiteral("ISO8859"), QStringLiteral("ISO-8859"))
                              .toLatin1()
                              .constData());
    // The list starts with its word count, then has one word per line: a list of only "hello" is
    // written as "1", a line break, "hello" and another line break.
    list.write(
        encode(QString::number(words.size()) + QLatin1Char('\n') + words.join(QLatin1Char('\n')) + QLatin1Char('\n')));
}

class SpellCheckerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before each test of the fixture. If the check below fails, the test body is
        // skipped, so the tests may use checker without a null check.
        checker = SpellChecker::load(QStringLiteral("en_US"), {systemFolder});
        ASSERT_NE(checker, nullptr) << "hunspell-en-us is installed by scripts/install-deps";
    }
    std::shared_ptr<const SpellChecker> checker;
};

TEST_F(SpellCheckerTest, TheInstalledEnglishDictionaryJudgesWords)
{
    const struct {
        const char *word;
        bool correct;
    } cases[] = {
        {"commit", true},     {"repository", true},  {"Merge", true},    {"don't", true},
        {"don\u2019t", true}, {"HEAD", true},        {"recieve", false}, {"teh", false},
        {"comitted", false},  {"Definately", false}, {"", true},  // nothing to underline
    };
    EXPECT_EQ(checker->language(), QStringLiteral("en_US"));
    for (const auto &testCase : cases)
        EXPECT_EQ(checker->isCorrect(QString::fromUtf8(testCase.word)), testCase.correct) << testCase.word;
}

TEST_F(SpellCheckerTest, OnlyMisspeltProseWordsOfATextAreReported)
{
    // The expected words stand in text order, since the vectors are compared element by element.
    const struct {
        const char *text;
        std::vector<QString> misspelt;
    } cases[] = {
        {"Fix teh parser becuase it would recieve blank lines",
         {QStringLiteral("teh"), QStringLiteral("becuase"), QStringLiteral("recieve")}},
        {"Fix the parser", {}},
        // Names, identifiers, file names, versions, mentions and emoji abbreviations are not prose.
        {"Call setUp from parse_line in README.md (see src/parsr.c) for v2, thanks @monalisa :tada: #12", {}},
        {"Shouting is checked: RECIEVE", {QStringLiteral("RECIEVE")}},
        {"Done. Teh end.", {QStringLiteral("Teh")}},
        // Ranges count UTF-16 units: the word after the emoji is found where it is.
        {"Ship it \U0001F680 \u00fcberlegt and don\u2019t", {QStringLiteral("\u00fcberlegt")}},
        {"", {}},
    };
    for (const auto &testCase : cases) {
        const QString text = QString::fromUtf8(testCase.text);
        std::vector<QString> found;
        // Cutting the word out by its range tests start and length together. In the emoji text,
        // "Ship it " takes units 0 to 7, the emoji 8 and 9 and a space 10, so the misspelt word
        // must start at 11.
        for (const SpellChecker::Range &range : checker->misspelledRanges(text))
            found.push_back(text.mid(range.start, range.length));
        EXPECT_EQ(found, testCase.misspelt) << testCase.text;
    }
}

TEST(SpellCheckerLoading, TheLocaleChoosesTheDictionaryAndEnglishIsTheFallback)
{
    TempDir temp;
    const QString user = temp.filePath(QStringLiteral("user"));
    const QString system = temp.filePath(QStringLiteral("system"));
    writeDictionary(system, QStringLiteral("en_US"), {QStringLiteral("hello")});
    writeDictionary(system, QStringLiteral("de_DE"), {QStringLiteral("hallo")});
    writeDictionary(user, QStringLiteral("de_AT"), {QStringLiteral("servus")});
    // The .dic file stays behind, so a lookup that tested for that file alone would wrongly pick
    // de_AT.
    QFile::remove(user + QStringLiteral("/de_AT.aff"));  // half a dictionary is none
    writeDictionary(user, QStringLiteral("fr_FR"), {QStringLiteral("bonjour")});
    // No complete dictionary exists in both folders, so these cases do not settle which folder
    // wins for the same name.
    const QStringList folders = {user, system};

    const struct {
        const char *locale;
        const char *expected;  // dictionary base name, "" for none
        QStringList searched;
    } cases[] = {
        {"de_DE", "system/de_DE", folders},
        {"de_AT", "system/de_DE", folders},  // same language, another country
        {"fr_CA", "user/fr_FR", folders},
        {"nl_NL", "system/en_US", folders},  // no Dutch: English
        {"C", "system/en_US", folders},
        {"", "system/en_US", folders},
        {"de_DE", "", {user + QStringLiteral("/missing")}},
    };
    for (const auto &testCase : cases) {
        const QString locale = QString::fromLatin1(testCase.locale);
        // No expected name must give an empty path; joining "" to the temporary folder would give
        // a path that is not empty.
        const QString expected = *testCase.expected ? temp.filePath(QString::fromLatin1(testCase.expected)) : QString();
        EXPECT_EQ(SpellChecker::dictionaryPath(locale, testCase.searched), expected) << testCase.locale;
        const auto checker = SpellChecker::load(locale, testCase.searched);
        // load and dictionaryPath must agree: a checker exists exactly when a path was found.
        EXPECT_EQ(checker != nullptr, !expected.isEmpty()) << testCase.locale;
        if (checker) {
            // The language is that of the dictionary found, not of the locale asked for: de_AT
            // reports de_DE.
            EXPECT_EQ(checker->language(), QFileInfo(expected).fileName()) << testCase.locale;
        }
    }
    const auto german = SpellChecker::load(QStringLiteral("de_DE"), folders);
    ASSERT_NE(german, nullptr);
    EXPECT_TRUE(german->isCorrect(QStringLiteral("hallo")));
    // "hello" stands only in the en_US list, so accepting it would mean that the fallback was
    // loaded or mixed in.
    EXPECT_FALSE(german->isCorrect(QStringLiteral("hello")));
}

TEST(SpellCheckerLoading, ADictionaryInAnEightBitEncodingChecksAccentedWords)
{
    TempDir temp;
    // In this encoding the accented letter is a single byte, where UTF-8 takes two, so the checker
    // has to convert words to the dictionary's encoding before looking them up.
    writeDictionary(temp.path(), QStringLiteral("fr_FR"), {QStringLiteral("caf\u00e9"), QStringLiteral("th\u00e9")},
                    "ISO8859-1");
    const auto checker = SpellChecker::load(QStringLiteral("fr_FR"), {temp.path()});
    ASSERT_NE(checker, nullptr);
    EXPECT_TRUE(checker->isCorrect(QStringLiteral("caf\u00e9")));
    EXPECT_FALSE(checker->isCorrect(QStringLiteral("cafe")));
    // A character the dictionary's alphabet cannot hold makes no known word.
    EXPECT_FALSE(checker->isCorrect(QStringLiteral("th\u0113")));
    // Has to come after the word that cannot be converted, as it checks the state that the failure
    // leaves.
    EXPECT_TRUE(checker->isCorrect(QStringLiteral("th\u00e9"))) << "the failed conversion left no state behind";
}

}  // namespace
