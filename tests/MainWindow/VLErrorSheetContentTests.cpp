/*
 * Checks, as one table, how an Error becomes the content of an error sheet. Each row pairs an
 * error with the title, message, layout, buttons and flags it must give, and a single loop passes
 * the error through VLErrorSheetContent::forError and compares field by field. The rows differ in
 * error domain, raw output, recovery suggestion, number of recovery options and problem level. No
 * widget is made, so the mapping is tested apart from the sheet that displays it.
 */
#include "MainWindow/VLErrorSheetContent.h"

#include "APIClientError.h"
#include "GitEngine/VLRawOutputExtensions.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempter.h"
#include "QRVErrorRecoveryOption.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Builds one option per title, in the order given, which the button order in the table relies on.
// The options' actions return an empty signal, since the test reads titles and never runs a
// recovery.
std::shared_ptr<QRVErrorRecoveryAttempter> attempterWithOptions(const QStringList &titles)
{
    QList<std::shared_ptr<QRVErrorRecoveryOption>> options;
    for (const QString &title : titles)
        options.append(std::make_shared<QRVErrorRecoveryOption>(
            title, [](const Error &) { return rx::Signal<QVariant>::empty(); }));
    return std::make_shared<QRVErrorRecoveryAttempter>(options);
}

struct Case {
    const char *name;
    Error error;
    QString title;
    QString message;
    bool rawOutputLayout;
    QStringList buttons;
    bool ignoredOptions;
    bool warning;
};

}  // namespace

TEST(VLErrorSheetContent, EachKindOfErrorShowsItsTitleMessageButtonsAndImage)
{
    // All three raw-output and suggestion cases rest on this key: the API error carries it and
    // must still not use the raw layout, while the git error carries it together with a suggestion
    // and must show the output instead.
    const QString rawOutputKey = VLRawOutputErrorKey;
    const Error apiError(APIClientErrorDomain, APIClientErrorConnectionFailed,
                         {{ErrorLocalizedDescriptionKey, QStringLiteral("The server could not be reached.")},
                          {rawOutputKey, QStringLiteral("curl: (7) refused")}});
    const Error gitError(QStringLiteral("VLGitErrorDomain"), 2,
                         {{ErrorLocalizedDescriptionKey, QStringLiteral("Push Failed")},
                          {ErrorLocalizedRecoverySuggestionKey, QStringLiteral("Pull first.")},
                          {rawOutputKey, QStringLiteral("! [rejected] main -> main (fetch first)")}});
    const Error suggestionOnly(QStringLiteral("Domain"), 3,
                               {{ErrorLocalizedDescriptionKey, QStringLiteral("Could Not Open")},
                                {ErrorLocalizedRecoverySuggestionKey, QStringLiteral("The folder is gone.")}});
    // The level goes into the user info beside the description. There is no suggestion and no raw
    // output, so the rows made here expect an empty message.
    const auto withOptions = [](const QStringList &titles, int level) {
        return qrv_errorWithDomain(
            QStringLiteral("Domain"), 5, attempterWithOptions(titles),
            {{ErrorLocalizedDescriptionKey, QStringLiteral("Sync Failed")}, {QRVProblemLevelErrorKey, level}});
    };

    // The last three rows step through the option count. One or two options give as many buttons;
    // with A, B and C only A and B remain, and ignoredOptions turns true. The level varies too: 0
    // and 1 expect the red image, -1 expects the warning.
    const Case cases[] = {
        {"API error, even with raw output",
         apiError,
         QStringLiteral("Request Failed"),
         QStringLiteral("The server could not be reached."),
         false,
         {QStringLiteral("Close")},
         false,
         false},
        {"git failure shows its raw output",
         gitError,
         QStringLiteral("Push Failed"),
         QStringLiteral("! [rejected] main -> main (fetch first)"),
         true,
         {QStringLiteral("Close")},
         false,
         false},
        {"no raw output shows the suggestion",
         suggestionOnly,
         QStringLiteral("Could Not Open"),
         QStringLiteral("The folder is gone."),
         false,
         {QStringLiteral("Close")},
         false,
         false},
        {"one option, one button",
         withOptions({QStringLiteral("Try Again")}, 0),
         QStringLiteral("Sync Failed"),
         QString(),
         false,
         {QStringLiteral("Try Again")},
         false,
         false},
        {"two options, right then left",
         withOptions({QStringLiteral("Try Again"), QStringLiteral("Cancel")}, 1),
         QStringLiteral("Sync Failed"),
         QString(),
         false,
         {QStringLiteral("Try Again"), QStringLiteral("Cancel")},
         false,
         false},
        {"three options keep the first two",
         withOptions({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, -1),
         QStringLiteral("Sync Failed"),
         QString(),
         false,
         {QStringLiteral("A"), QStringLiteral("B")},
         true,
         true},
    };
    for (const Case &c : cases) {
        // Names the row in a failure, as the checks below share their lines between all rows.
        SCOPED_TRACE(c.name);
        const VLErrorSheetContent content = VLErrorSheetContent::forError(c.error);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.message, c.message);
        EXPECT_EQ(content.rawOutputLayout, c.rawOutputLayout);
        EXPECT_EQ(content.buttonTitles, c.buttons);
        EXPECT_EQ(content.ignoredRecoveryOptions, c.ignoredOptions);
        EXPECT_EQ(content.warning, c.warning);
        // The image has no column of its own because it follows from the warning flag: yellow for
        // a warning, red otherwise.
        EXPECT_EQ(content.imageName,
                  c.warning ? QStringLiteral("<VLErrorSheetController> yellow-tentrapod")
                            : QStringLiteral("<VLErrorSheetController> red-tentrapod"));
    }
}
