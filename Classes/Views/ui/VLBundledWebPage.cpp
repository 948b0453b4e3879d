/*
 * Filters what a web engine page may do through its virtual hooks. loadBundledPage() itself passes
 * through acceptNavigationRequest(), which lets only the stored URL through and hands clicked web
 * links to the opener, while the dialog and console hooks turn script output into log lines.
 */
#include "VLBundledWebPage.h"

#include "Log.h"

#include <QDesktopServices>

VLBundledWebPage::VLBundledWebPage(const QUrl &pageURL, const QString &logName, QObject *parent)
    : QWebEnginePage(parent), pageURL(pageURL), logName(logName),
      openExternalURL([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{}

VLBundledWebPage::~VLBundledWebPage() = default;

void VLBundledWebPage::loadBundledPage()
{
    load(pageURL);
}

bool VLBundledWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Only the requested URL loses its fragment, so jumps to anchors within the page pass; pageURL
    // must therefore carry no fragment itself.
    if (isMainFrame && url.adjusted(QUrl::RemoveFragment) == pageURL)
        return true;
    // Only clicks count, so a redirect or script navigation opens no browser.
    if (type == NavigationTypeLinkClicked
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        openExternalURL(url);
    return false;
}

QWebEnginePage *VLBundledWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

void VLBundledWebPage::javaScriptAlert(const QUrl &, const QString &message)
{
    VL_LOG(QStringLiteral("%1 alert: %2").arg(logName, message));
}

bool VLBundledWebPage::javaScriptConfirm(const QUrl &, const QString &message)
{
    VL_LOG(QStringLiteral("%1 alert: %2").arg(logName, message));
    // False answers the script as if the user had cancelled.
    return false;
}

bool VLBundledWebPage::javaScriptPrompt(const QUrl &, const QString &message, const QString &, QString *)
{
    VL_LOG(QStringLiteral("%1 alert: %2").arg(logName, message));
    return false;
}

void VLBundledWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                                int lineNumber, const QString &sourceID)
{
    // Info messages are dropped; warnings and errors are logged.
    if (level == InfoMessageLevel)
        return;
    VL_LOG(QStringLiteral("%1 page: %2 (%3:%4)").arg(logName, message, sourceID).arg(lineNumber));
}
