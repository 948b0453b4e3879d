#include "VLErrorSheetContent.h"

#include "APIClientError.h"
#include "GitEngine/VLRawOutputExtensions.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempting.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("VLErrorSheetController", text);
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
        if (!rawOutput.isEmpty()) {
            content.message = rawOutput;
            content.rawOutputLayout = true;
        } else {
            content.message = error.localizedRecoverySuggestion();
        }
    }
    if (content.title.isEmpty())
        content.title = tr("Error");

    const QStringList options = error.localizedRecoveryOptions();
    if (qrv_recoveryAttempter(error) && !options.isEmpty()) {
        content.buttonTitles = options.mid(0, 2);
        content.ignoredRecoveryOptions = options.size() > 2;
    } else {
        content.buttonTitles = {tr("Close")};
    }

    content.warning = qrv_problemLevel(error) < 0;
    content.imageName = content.warning ? QStringLiteral("<VLErrorSheetController> yellow-tentrapod")
                                        : QStringLiteral("<VLErrorSheetController> red-tentrapod");
    return content;
}
