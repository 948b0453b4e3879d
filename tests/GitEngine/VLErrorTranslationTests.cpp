#include "GitEngine/VLErrorTranslation.h"
#include "GitEngine/VLTask.h"

#include "QtPrinters.h"
#include "TempDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>

namespace {

VLErrorTranslation entry(const QJsonObject &object)
{
    Error error;
    const std::optional<VLErrorTranslation> translation = VLErrorTranslation::translationWithJSONValue(object, &error);
    EXPECT_TRUE(translation.has_value()) << error.localizedDescription().toStdString();
    return *translation;
}

VLErrorTranslation entry(const char *regex, const char *title, const char *description = "",
                         std::optional<int> code = std::nullopt)
{
    QJsonObject object{{QStringLiteral("id"), QStringLiteral("TestEntry")},
                       {QStringLiteral("title"), QString::fromUtf8(title)},
                       {QStringLiteral("description"), QString::fromUtf8(description)}};
    if (regex)
        object.insert(QStringLiteral("regex"), QString::fromUtf8(regex));
    if (code)
        object.insert(QStringLiteral("code"), *code);
    return entry(object);
}

Error processError(const char *errorText, const char *outputText = nullptr, int code = VLTaskNonZeroExitStatus)
{
    QVariantMap info;
    if (errorText)
        info.insert(VLTaskErrorString, QString::fromUtf8(errorText));
    if (outputText)
        info.insert(VLTaskOutputString, QString::fromUtf8(outputText));
    return Error(VLTaskErrorDomain, code, info);
}

using Replacements = QMap<QString, rx::Signal<QVariant>>;

// The translation, or nothing when the entry does not apply.
std::optional<Error> translate(const VLErrorTranslation &translation, const Error &error,
                               const Replacements &replacements = {})
{
    bool succeeded = false;
    Error failure;
    const std::vector<Error> results = translation.matchError(error, replacements).toVector(&succeeded, &failure);
    EXPECT_TRUE(succeeded) << failure.localizedDescription().toStdString();
    EXPECT_LE(results.size(), 1u);
    if (results.empty())
        return std::nullopt;
    return results.front();
}

void writeTable(const TempDir &bundle, const QString &name, const QByteArray &json)
{
    QFile file(bundle.filePath(name + QStringLiteral(".json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
}

}  // namespace

TEST(VLErrorTranslation, EntriesNeedAnIdentifierATitleAndADescription)
{
    struct Case {
        const char *json;
        const char *expectedError;  // null: a valid entry
        const char *expectedIdentifier;
    };
    const Case cases[] = {
        {R"({"id": "A", "title": "T", "description": "D"})", nullptr, "A"},
        {R"({"id": "A", "title": "", "description": "", "code": null, "regex": null, "other": 1})", nullptr, "A"},
        {R"({"title": "T", "description": "D"})", "Missing error identifier for VLErrorTranslation", nullptr},
        {R"({"id": "", "title": "T", "description": "D"})", "Missing error identifier for VLErrorTranslation", nullptr},
        {R"({"id": "A", "description": "D"})", "Missing title pattern for VLErrorTranslation", "A"},
        {R"({"id": "A", "title": 3, "description": "D"})", "Missing title pattern for VLErrorTranslation", "A"},
        {R"({"id": "A", "title": "T"})", "Missing description pattern for VLErrorTranslation", "A"},
        {R"(["not an object"])", "Missing error identifier for VLErrorTranslation", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray(c.json));
        const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        Error error;
        const std::optional<VLErrorTranslation> translation =
            VLErrorTranslation::translationWithJSONValue(value, &error);
        if (!c.expectedError) {
            ASSERT_TRUE(translation.has_value());
            EXPECT_TRUE(error.isNull());
            EXPECT_EQ(translation->errorIdentifier(), QString::fromUtf8(c.expectedIdentifier));
            EXPECT_FALSE(translation->errorCode().has_value());
            EXPECT_FALSE(translation->regularExpression().has_value());
            continue;
        }
        EXPECT_FALSE(translation.has_value());
        EXPECT_EQ(error.domain(), VLErrorTranslationErrorDomain);
        EXPECT_EQ(error.code(), VLErrorTranslationMissingKeyError);
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.expectedError));
        EXPECT_EQ(error.userInfoValue(VLErrorTranslationIdentifierErrorKey),
                  c.expectedIdentifier ? QVariant(QString::fromUtf8(c.expectedIdentifier)) : QVariant());
    }
}

TEST(VLErrorTranslation, AnEntryWhoseRegexDoesNotCompileIsSkipped)
{
    Error error;
    const auto translation =
        VLErrorTranslation::translationWithJSONValue(QJsonObject{{QStringLiteral("id"), QStringLiteral("Broken")},
                                                                 {QStringLiteral("regex"), QStringLiteral("(unclosed")},
                                                                 {QStringLiteral("title"), QStringLiteral("T")},
                                                                 {QStringLiteral("description"), QStringLiteral("D")}},
                                                     &error);
    EXPECT_FALSE(translation.has_value()) << "it would translate every error";
    EXPECT_TRUE(error.isNull()) << "it does not spoil the table";
}

TEST(VLErrorTranslation, TablesLoadInFileOrderAndStopAtABadElement)
{
    TempDir bundle;
    writeTable(bundle, QStringLiteral("good"), R"([
        {"id": "First", "title": "1", "description": ""},
        {"id": "Broken", "regex": "(", "title": "x", "description": ""},
        {"id": "Second", "code": 128, "regex": "^fatal: (.+)$", "title": "2", "description": ""}
    ])");
    writeTable(bundle, QStringLiteral("third-lacks-title"), R"([
        {"id": "One", "title": "1", "description": ""},
        {"id": "Two", "title": "2", "description": ""},
        {"id": "Three", "description": ""},
        {"id": "Four", "title": "4", "description": ""}
    ])");
    writeTable(bundle, QStringLiteral("not-json"), "[{");
    writeTable(bundle, QStringLiteral("not-an-array"), R"({"id": "A"})");

    bool succeeded = false;
    Error error;
    std::vector<VLErrorTranslation> entries =
        VLErrorTranslation::translationsFromTable(QStringLiteral("good"), bundle.path()).toVector(&succeeded);
    ASSERT_TRUE(succeeded);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].errorIdentifier(), QStringLiteral("First"));
    EXPECT_EQ(entries[1].errorIdentifier(), QStringLiteral("Second"));
    EXPECT_EQ(entries[1].errorCode(), std::optional<int>(128));
    EXPECT_TRUE(entries[1].regularExpression()->patternOptions().testFlag(QRegularExpression::MultilineOption));

    std::vector<QString> seen;
    VLErrorTranslation::translationsFromTable(QStringLiteral("third-lacks-title"), bundle.path())
        .doNext([&](const VLErrorTranslation &translation) { seen.push_back(translation.errorIdentifier()); })
        .waitUntilCompleted(&error);
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("One"), QStringLiteral("Two")}));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Missing title pattern for VLErrorTranslation"));
    EXPECT_EQ(error.userInfoValue(VLErrorTranslationIdentifierErrorKey).toString(), QStringLiteral("Three"));

    for (const QString &name : {QStringLiteral("not-json"), QStringLiteral("not-an-array")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(VLErrorTranslation::translationsFromTable(name, bundle.path()).waitUntilCompleted(&error));
        EXPECT_FALSE(error.isNull());
    }
}

TEST(VLErrorTranslation, MatchesByCodeAndPatternInTheErrorsTexts)
{
    struct Case {
        const char *name;
        std::optional<int> entryCode;
        const char *regex;
        Error error;
        const char *expectedTitle;  // null: the entry does not apply
    };
    const Error described(QStringLiteral("Other"), 1,
                          {{ErrorLocalizedDescriptionKey, QStringLiteral("fatal: from the description")},
                           {ErrorLocalizedFailureReasonKey, QStringLiteral("fatal: from the reason")}});
    const Case cases[] = {
        {"code differs", 128, "^fatal: (.+)$", processError("fatal: text"), nullptr},
        {"code and text agree", 3, "^fatal: (.+)$", processError("fatal: text"), "text"},
        {"standard error before output", std::nullopt, "^fatal: (.+)$", processError("fatal: err", "fatal: out"),
         "err"},
        {"output when standard error does not match", std::nullopt, "^fatal: (.+)$",
         processError("other", "fatal: out"), "out"},
        {"failure reason before description", std::nullopt, "^fatal: (.+)$", described, "from the reason"},
        {"anchors at every line", std::nullopt, "^fatal: (.+)$",
         processError("hint: one\nfatal: second line\nhint: two"), "second line"},
        {"case matters", std::nullopt, "^fatal: (.+)$", processError("FATAL: loud"), nullptr},
        {"no text matches", std::nullopt, "^fatal: (.+)$", processError("error: other"), nullptr},
        {"no pattern: every error of the code", 3, nullptr, processError("anything"), "{{1}}"},
        {"no pattern and no code: every error", std::nullopt, nullptr, described, "{{1}}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VLErrorTranslation translation = entry(c.regex, "{{1}}", "", c.entryCode);
        const std::optional<Error> translated = translate(translation, c.error);
        ASSERT_EQ(translated.has_value(), c.expectedTitle != nullptr);
        if (!translated)
            continue;
        EXPECT_EQ(translated->localizedDescription(), QString::fromUtf8(c.expectedTitle));
        EXPECT_EQ(translated->domain(), c.error.domain());
        EXPECT_EQ(translated->code(), c.error.code());
        EXPECT_EQ(translated->underlyingError(), c.error);
        EXPECT_EQ(translated->userInfoValue(VLErrorTranslationIdentifierErrorKey).toString(),
                  QStringLiteral("TestEntry"));
    }
}

TEST(VLErrorTranslation, FillsCapturePlaceholders)
{
    struct Case {
        const char *regex;
        const char *title;
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"^error: (\\w+) then (\\w+)$", "{{2}} before {{1}}", "error: first then second", "second before first"},
        {"^error: (\\w+)$", "whole: {{0}}", "error: all", "whole: error: all"},
        {"^error: (\\w+)$", "{{1}} and {{2}}", "error: one",
         "one and {{2}}"},                                              // beyond the groups: stays (and is logged)
        {"^error: (?:(a)|(b))$", "[{{1}}|{{2}}]", "error: b", "[|b]"},  // a group that took no part: empty
        {"^error: (\\w+)$", "{{1}}{{1}}{{x}}", "error: twice", "twicetwice{{x}}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const std::optional<Error> translated = translate(entry(c.regex, c.title, c.title), processError(c.text));
        ASSERT_TRUE(translated.has_value());
        EXPECT_EQ(translated->localizedDescription(), QString::fromUtf8(c.expected));
        EXPECT_EQ(translated->localizedRecoverySuggestion(), QString::fromUtf8(c.expected));
    }
}

TEST(VLErrorTranslation, FillsNamedValuesOnlyWhenUsed)
{
    std::atomic<int> remoteLookups{0};
    const rx::Signal<QVariant> remote = rx::Signal<QVariant>::defer([&remoteLookups] {
        ++remoteLookups;
        return rx::Signal<QVariant>::just(QStringLiteral("https://vantrel.com/ada/notes.git"));
    });
    const Replacements replacements{
        {VLErrorTranslationRepositoryNameSignalKey, rx::Signal<QVariant>::just(QStringLiteral("notes"))},
        {VLErrorTranslationRemoteURLSignalKey, remote}};

    struct Case {
        const char *title;
        const char *description;
        const char *expectedTitle;
        const char *expectedDescription;
        int expectedLookups;
    };
    const Case cases[] = {
        {"{{repo_name}} failed", "again {{repo_name}} and {{repo_name}}", "notes failed", "again notes and notes", 0},
        {"{{1}}", "at {{remote_url}}", "captured {{repo_name}}", "at https://vantrel.com/ada/notes.git", 1},
        {"plain", "plain", "plain", "plain", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        remoteLookups = 0;
        const auto translated = translate(entry("^error: (.+)$", c.title, c.description),
                                          processError("error: captured {{repo_name}}"), replacements);
        ASSERT_TRUE(translated.has_value());
        // A captured text that holds a named placeholder is filled in the named step as well.
        const QString expectedTitle =
            QString::fromUtf8(c.expectedTitle).replace(QStringLiteral("{{repo_name}}"), QStringLiteral("notes"));
        EXPECT_EQ(translated->localizedDescription(), expectedTitle);
        EXPECT_EQ(translated->localizedRecoverySuggestion(), QString::fromUtf8(c.expectedDescription));
        EXPECT_EQ(remoteLookups.load(), c.expectedLookups) << "a value is looked up only when its placeholder is used";
    }
}

TEST(VLErrorTranslation, NamedValuesThatDoNotComeLeaveOrFail)
{
    const VLErrorTranslation translation = entry("^error: (.+)$", "at {{remote_url}}");
    const Error error = processError("error: x");

    const auto keptPlaceholder =
        translate(translation, error, {{VLErrorTranslationRemoteURLSignalKey, rx::Signal<QVariant>::just(QVariant())}});
    ASSERT_TRUE(keptPlaceholder.has_value());
    EXPECT_EQ(keptPlaceholder->localizedDescription(), QStringLiteral("at {{remote_url}}"));

    const Error lookupFailure(QStringLiteral("Lookup"), 7);
    Error failure;
    EXPECT_FALSE(
        translation
            .matchError(error, {{VLErrorTranslationRemoteURLSignalKey, rx::Signal<QVariant>::error(lookupFailure)}})
            .waitUntilCompleted(&failure));
    EXPECT_EQ(failure, lookupFailure);
}

TEST(VLErrorTranslation, TheResultIsComputedOnceAndReplayed)
{
    std::atomic<int> lookups{0};
    const rx::Signal<QVariant> name = rx::Signal<QVariant>::defer([&lookups] {
        ++lookups;
        return rx::Signal<QVariant>::just(QStringLiteral("notes"));
    });
    const rx::Signal<Error> result =
        entry("^error", "{{repo_name}}")
            .matchError(processError("error"), {{VLErrorTranslationRepositoryNameSignalKey, name}});
    EXPECT_EQ(result.first()->localizedDescription(), QStringLiteral("notes"));
    EXPECT_EQ(result.first()->localizedDescription(), QStringLiteral("notes"));
    EXPECT_EQ(lookups.load(), 1);
}

TEST(VLErrorTranslation, EqualityIsByIdentifier)
{
    const auto a = entry(QJsonObject{{QStringLiteral("id"), QStringLiteral("A")},
                                     {QStringLiteral("title"), QStringLiteral("1")},
                                     {QStringLiteral("description"), QStringLiteral("")}});
    const auto sameId = entry(QJsonObject{{QStringLiteral("id"), QStringLiteral("A")},
                                          {QStringLiteral("title"), QStringLiteral("2")},
                                          {QStringLiteral("description"), QStringLiteral("x")}});
    const auto b = entry(QJsonObject{{QStringLiteral("id"), QStringLiteral("B")},
                                     {QStringLiteral("title"), QStringLiteral("1")},
                                     {QStringLiteral("description"), QStringLiteral("")}});
    EXPECT_EQ(a, sameId);
    EXPECT_EQ(qHash(a), qHash(sameId));
    EXPECT_NE(a, b);
}

TEST(VLErrorTranslation, FilledTextsCarryNoCredentials)
{
    const auto translated =
        translate(entry("^fatal: unable to access '([^']+)'", "Could not reach {{1}}", "{{remote_url}}"),
                  processError("fatal: unable to access 'https://ada:s3cret@vantrel.com/x.git/'"),
                  {{VLErrorTranslationRemoteURLSignalKey,
                    rx::Signal<QVariant>::just(QStringLiteral("https://tok@vantrel.com/x.git"))}});
    ASSERT_TRUE(translated.has_value());
    EXPECT_EQ(translated->localizedDescription(), QStringLiteral("Could not reach https://***@vantrel.com/x.git/"));
    EXPECT_EQ(translated->localizedRecoverySuggestion(), QStringLiteral("https://***@vantrel.com/x.git"));
}

TEST(VLErrorTranslation, AnEmptyTitleGivesAnEmptyDescription)
{
    const auto translated = translate(entry("^error", ""), processError("error"));
    ASSERT_TRUE(translated.has_value());
    EXPECT_EQ(translated->userInfoValue(ErrorLocalizedDescriptionKey), QVariant(QString()));
    EXPECT_TRUE(translated->userInfo().contains(ErrorLocalizedDescriptionKey));
}
