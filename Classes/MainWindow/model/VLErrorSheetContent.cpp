/*
 * Turns an error into what an error sheet shows: title, message, buttons and image. The error's
 * domain and raw output choose the texts, its recovery options choose the buttons, and its problem
 * level chooses the image.
 */
#include "VLErrorSheetContent.h"

#include "APIClientError.h"
#include "GitEngine/VLRawOutputExtensions.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempting.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QString tr(const char *text)
{
    // Translations are filed under this context name, so it must match the one in the translation
    // files.
    return QCoreApplication::translate("VLErrorSheetController", text);
}

// A title is a line or two. One that quotes something of any length (a link, a server's answer)
// is cut, so that it never pushes the message and the buttons off the sheet.
constexpr qsizetype longestTitle = 200;
constexpr qsizetype mostTitleLines = 3;

QString shortened(const QString &title)
{
    QString cut = title;
    // Lines are cut before characters: five lines become three, and those are then cut to 200
    // characters if longer. The ellipsis comes on top, so a cut title can have 201. An uncut title
    // is returned unchanged, outer spaces included.
    const QStringList lines = cut.split(QLatin1Char('\n'));
    if (lines.size() > mostTitleLines)
        cut = lines.mid(0, mostTitleLines).join(QLatin1Char('\n'));
    if (cut.size() > longestTitle)
        cut = cut.left(longestTitle);
    return cut == title ? title : cut.trimmed() + QStringLiteral("…");
}

}  // namespace

VLErrorSheetContent VLErrorSheetContent::forError(const Error &error)
{
    VLErrorSheetContent content;
    if (error.domain() == APIClientErrorDomain) {
        content.title = tr("Request Failed");
        content.message = error.localizedDescription();
    } else {
        content.title = error.localizedDescription();
        const QString rawOutput = vl_rawOutput(error);
        // Raw output takes precedence over the recovery suggestion and switches the layout to suit
        // it.
        if (!rawOutput.isEmpty()) {
            content.message = rawOutput;
            content.rawOutputLayout = true;
        } else {
            content.message = error.localizedRecoverySuggestion();
        }
    }
    content.title = shortened(content.title);
    if (content.title.isEmpty())
        content.title = tr("Error");

    const QStringList options = error.localizedRecoveryOptions();
    // Options need an attempter to carry them out; without one the sheet offers just a close
    // button.
    if (qrv_recoveryAttempter(error) && !options.isEmpty()) {
        // Two buttons at most: of three options the first two are shown and the flag records that
        // some were left out.
        content.buttonTitles = options.mid(0, 2);
        content.ignoredRecoveryOptions = options.size() > 2;
    } else {
        content.buttonTitles = {tr("Close")};
    }

    // A negative level is a warning; zero and above count as errors.
    content.warning = qrv_problemLevel(error) < 0;
    content.imageName = content.warning ? QStringLiteral("<VLErrorSheetController> yellow-tentrapod")
                                        : QStringLiteral("<VLErrorSheetController> red-tentrapod");
    return content;
}
