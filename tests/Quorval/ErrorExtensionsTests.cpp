/*
 * Pins down how the qrv_ helpers build, wrap and describe errors. Extra information travels as a
 * map from key to variant, and a null in that map means absence: it is left out of a new error and
 * removes an inherited key from a wrapping one. Wrapping keeps the earlier error whole as the
 * underlying error, so causes form a chain. The description tests mostly compare complete strings,
 * so a change in field order, quoting or punctuation makes them fail.
 */
#include "Quorval.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

const QString domain = QStringLiteral("TestDomain");

// User info values are variants, so an error has to be wrapped before it can be stored under
// ErrorUnderlyingErrorKey.
QVariant errorValue(const Error &error)
{
    return QVariant::fromValue(error);
}

}  // namespace

TEST(ErrorConstruction, LeavesOutEveryNullPlaceholder)
{
    const Error bare = qrv_errorWithDomain(domain, 3);
    EXPECT_EQ(bare.domain(), domain);
    EXPECT_EQ(bare.code(), 3);
    EXPECT_TRUE(bare.userInfo().isEmpty());

    // The two entries are null in different ways: an invalid variant without a type, and a valid
    // one that holds nullptr. Both must be recognised as placeholders.
    const Error onlyNulls = qrv_errorWithDomain(
        domain, 3, {{QStringLiteral("a"), QVariant()}, {QStringLiteral("b"), QVariant::fromValue(nullptr)}});
    EXPECT_TRUE(onlyNulls.userInfo().isEmpty()) << "null placeholders are not entries";

    // Only the invalid variant is dropped, so three of the four entries remain. The filter must
    // not go by truth or emptiness, or the count of 0 and the empty text would vanish too.
    const Error mixed = qrv_errorWithDomain(domain, 3,
                                            {{ErrorLocalizedDescriptionKey, QStringLiteral("Broke.")},
                                             {ErrorLocalizedFailureReasonKey, QVariant()},
                                             {QStringLiteral("count"), 0},
                                             {QStringLiteral("empty"), QString()}});
    EXPECT_EQ(mixed.userInfo(),
              (QVariantMap{{ErrorLocalizedDescriptionKey, QStringLiteral("Broke.")},
                           {QStringLiteral("count"), 0},
                           {QStringLiteral("empty"), QString()}}))
        << "zero and empty values are real values";
}

TEST(ErrorConstruction, AttachesTheRecoveryAttempter)
{
    const auto attempter = std::make_shared<QRVErrorRecoveryAttempter>(QList<QRVErrorRecoveryOptionPtr>{
        std::make_shared<QRVErrorRecoveryOption>(QStringLiteral("Try Again"),
                                                 [](const Error &) { return rx::Signal<QVariant>::empty(); }),
        QRVErrorRecoveryOption::cancelRecoveryOption()});
    // The caller's own options list competes with the attempter's titles, and the attempter wins.
    // Options are chosen by index, so a list that differs from the attempter's would let an index
    // select the wrong action.
    const Error error = qrv_errorWithDomain(domain, 1, attempter,
                                            {{ErrorLocalizedRecoveryOptionsKey, QStringList{QStringLiteral("Stale")}},
                                             {ErrorLocalizedDescriptionKey, QStringLiteral("Broke.")}});
    EXPECT_EQ(error.localizedRecoveryOptions(), (QStringList{QStringLiteral("Try Again"), QStringLiteral("Cancel")}));
    EXPECT_EQ(qrv_recoveryAttempter(error), attempter);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Broke."));

    // A null attempter is allowed and leaves no trace: neither an attempter entry nor an options
    // list appears in the user info.
    const Error without =
        qrv_errorWithDomain(domain, 1, nullptr, {{ErrorLocalizedDescriptionKey, QStringLiteral("Broke.")}});
    EXPECT_EQ(without.userInfo(), (QVariantMap{{ErrorLocalizedDescriptionKey, QStringLiteral("Broke.")}}));
    EXPECT_EQ(qrv_recoveryAttempter(without), nullptr);
}

TEST(ErrorWrapping, KeepsTheWrappedErrorAsTheOnlyUnderlyingError)
{
    const Error root(QStringLiteral("Root"), 1);
    // This error already has a cause, a description and a path, so the wrapping calls below have
    // something to replace, to keep and to remove.
    const Error middle(QStringLiteral("Middle"), 2,
                       {{ErrorUnderlyingErrorKey, errorValue(root)},
                        {ErrorLocalizedDescriptionKey, QStringLiteral("Middle broke.")},
                        {QStringLiteral("path"), QStringLiteral("/tmp/x")}});

    // Each addition tests a different rule: the underlying error given here loses to middle, the
    // description replaces the inherited one, and the null path deletes the inherited path.
    const Error wrapped =
        qrv_errorByReplacingDomain(middle, QStringLiteral("Outer"), 9,
                                   {{ErrorUnderlyingErrorKey, errorValue(Error(QStringLiteral("Other"), 4))},
                                    {ErrorLocalizedDescriptionKey, QStringLiteral("Outer broke.")},
                                    {QStringLiteral("path"), QVariant()}});
    EXPECT_EQ(wrapped.domain(), QStringLiteral("Outer"));
    EXPECT_EQ(wrapped.code(), 9);
    EXPECT_EQ(wrapped.underlyingError(), middle) << "the wrapped error replaces any underlying error given";
    EXPECT_EQ(wrapped.underlyingError().underlyingError(), root)
        << "the older cause is reachable through the wrapped error";
    EXPECT_EQ(wrapped.localizedDescription(), QStringLiteral("Outer broke.")) << "additions win";
    EXPECT_FALSE(wrapped.userInfo().contains(QStringLiteral("path"))) << "a null addition removes the key";

    // Adding user info wraps as well. The result repeats the domain and code of middle and
    // inherits its description, but its underlying error is middle itself rather than root.
    const Error added =
        qrv_errorByAddingOptionalUserInfo(middle, {{ErrorLocalizedRecoverySuggestionKey, QStringLiteral("Retry.")}});
    EXPECT_EQ(added.domain(), middle.domain());
    EXPECT_EQ(added.code(), middle.code());
    EXPECT_EQ(added.localizedRecoverySuggestion(), QStringLiteral("Retry."));
    EXPECT_EQ(added.localizedDescription(), QStringLiteral("Middle broke."));
    EXPECT_EQ(added.underlyingError(), middle);
}

TEST(ErrorWrappingDeathTest, NeedsANewDomain)
{
    // In this style the child process runs the test binary again from the start instead of
    // continuing from a bare fork, which is more dependable when the process has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected message is a regular expression matched against the child's error output, so
    // the dot and the parentheses are escaped.
    EXPECT_DEATH(qrv_errorByReplacingDomain(Error(domain, 1), QString(), 2),
                 "Invalid parameter not satisfying: !newDomain\\.isEmpty\\(\\)");
}

TEST(ErrorProblemLevel, IsZeroUnlessStored)
{
    EXPECT_EQ(qrv_problemLevel(Error(domain, 1)), 0);
    // Levels can be negative, so 0 is a middle value that also serves as the default, not the
    // lowest level.
    EXPECT_EQ(qrv_problemLevel(Error(domain, 1, {{QRVProblemLevelErrorKey, -1}})), -1);
    EXPECT_EQ(qrv_problemLevel(Error(domain, 1, {{QRVProblemLevelErrorKey, 1}})), 1);
    EXPECT_EQ(QRVProblemLevelErrorKey, QStringLiteral("QRVProblemLevelErrorKey"));
}

TEST(ErrorDescription, DescribesTheErrorOnOneLine)
{
    const Error cause(QStringLiteral("Cause"), 2, {{ErrorLocalizedDescriptionKey, QStringLiteral("Disk full.")}});
    // name labels the failing row in the test output, and expected is the entire line that
    // qrv_description has to return.
    struct Case {
        const char *name;
        Error error;
        QString expected;
    };
    // Without a stored description the text is generated from domain and code. A failure reason
    // gets its own field only if the description does not already contain it; otherwise it stays
    // visible under userInfo. An underlying error is described in full inside the outer one, and
    // the remaining entries follow sorted by key, so path comes before tries. In the last row the
    // raw string holds a backslash and a letter where the input holds a real line break.
    const Case cases[] = {
        {"only a description", Error(domain, 1, {{ErrorLocalizedDescriptionKey, QStringLiteral("It broke.")}}),
         QStringLiteral(R"(Error { domain: TestDomain, code: 1, description: "It broke." })")},
        {"the generic description", Error(domain, -4),
         QStringLiteral("Error { domain: TestDomain, code: -4, description: \"The operation couldn\u2019t be "
                        "completed. (TestDomain error -4.)\" }")},
        {"suggestion and reason",
         Error(domain, 1,
               {{ErrorLocalizedDescriptionKey, QStringLiteral("It broke.")},
                {ErrorLocalizedRecoverySuggestionKey, QStringLiteral("Try later.")},
                {ErrorLocalizedFailureReasonKey, QStringLiteral("The disk is full.")}}),
         QStringLiteral(
             R"(Error { domain: TestDomain, code: 1, description: "It broke.", recoverySuggestion: "Try later.", failureReason: "The disk is full." })")},
        {"a reason the description already tells",
         Error(domain, 1,
               {{ErrorLocalizedDescriptionKey, QStringLiteral("It broke: the disk is full.")},
                {ErrorLocalizedFailureReasonKey, QStringLiteral("the disk is full")}}),
         QStringLiteral(
             R"(Error { domain: TestDomain, code: 1, description: "It broke: the disk is full.", userInfo: { NSLocalizedFailureReason = "the disk is full"; } })")},
        {"an underlying error and other entries",
         Error(domain, 1,
               {{ErrorLocalizedDescriptionKey, QStringLiteral("Save failed.")},
                {ErrorUnderlyingErrorKey, errorValue(cause)},
                {QStringLiteral("path"), QStringLiteral("/tmp/a")},
                {QStringLiteral("tries"), 3}}),
         QStringLiteral(
             R"(Error { domain: TestDomain, code: 1, description: "Save failed.", underlying error: Error { domain: Cause, code: 2, description: "Disk full." }, userInfo: { path = "/tmp/a"; tries = 3; } })")},
        {"line breaks inside texts",
         Error(domain, 1, {{ErrorLocalizedDescriptionKey, QStringLiteral("fatal: one\nfatal: \"two\"\r\n")}}),
         QStringLiteral(R"(Error { domain: TestDomain, code: 1, description: "fatal: one\nfatal: \"two\"\r\n" })")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString description = qrv_description(c.error);
        EXPECT_EQ(description, c.expected);
        // Line breaks must come out escaped, so that one error takes up exactly one line wherever
        // the text is written.
        EXPECT_FALSE(description.contains(u'\n'));
    }
}

TEST(ErrorDescription, NamesTheRecoveryAttempterAndItsOptions)
{
    const auto attempter = std::make_shared<QRVErrorRecoveryAttempter>(
        QList<QRVErrorRecoveryOptionPtr>{QRVErrorRecoveryOption::cancelRecoveryOption()});
    // The text contains the attempter's address, which differs between runs, so the test looks for
    // the stable parts instead of comparing the whole string.
    const QString description = qrv_description(qrv_errorWithDomain(domain, 1, attempter, {}));
    EXPECT_TRUE(description.contains(QStringLiteral("NSRecoveryAttempter = <QRVErrorRecoveryAttempter: 0x")))
        << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("{ localizedTitle = Cancel }"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral(R"(NSLocalizedRecoveryOptions = ( "Cancel" );)")))
        << description.toStdString();
}
