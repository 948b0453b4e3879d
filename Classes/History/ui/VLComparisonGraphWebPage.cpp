#include "History/VLComparisonGraphWebPage.h"

#include "Style/VLColorCatalog.h"
#include "History/VLComparisonGraphChannel.h"
#include "Log.h"

#include <QColor>
#include <QDesktopServices>
#include <QWebChannel>

VLComparisonGraphWebPage::VLComparisonGraphWebPage(QObject *parent)
    : QWebEnginePage(parent), m_webChannel(new QWebChannel(this)), m_graphChannel(new VLComparisonGraphChannel(this)),
      m_openExternalURL([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    m_webChannel->registerObject(QStringLiteral("graph"), m_graphChannel);
    setWebChannel(m_webChannel);
    // The strip's own background, so that nothing flashes before the page paints.
    setBackgroundColor(vl_comparisonGraphBackgroundColor().toQColor());
}

VLComparisonGraphWebPage::~VLComparisonGraphWebPage() = default;

QUrl VLComparisonGraphWebPage::graphPageURL()
{
    return QUrl(QStringLiteral("qrc:/comparison-graph/index.html"));
}

void VLComparisonGraphWebPage::loadGraphPage()
{
    load(graphPageURL());
}

bool VLComparisonGraphWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame && url.adjusted(QUrl::RemoveFragment) == graphPageURL())
        return true;
    if (type == NavigationTypeLinkClicked
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        m_openExternalURL(url);
    return false;
}

QWebEnginePage *VLComparisonGraphWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

void VLComparisonGraphWebPage::javaScriptAlert(const QUrl &, const QString &message)
{
    VL_LOG(QStringLiteral("comparison graph alert: %1").arg(message));
}

bool VLComparisonGraphWebPage::javaScriptConfirm(const QUrl &, const QString &message)
{
    VL_LOG(QStringLiteral("comparison graph alert: %1").arg(message));
    return false;
}

bool VLComparisonGraphWebPage::javaScriptPrompt(const QUrl &, const QString &message, const QString &, QString *)
{
    VL_LOG(QStringLiteral("comparison graph alert: %1").arg(message));
    return false;
}

void VLComparisonGraphWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                                        int lineNumber, const QString &sourceID)
{
    if (level == InfoMessageLevel)
        return;
    VL_LOG(QStringLiteral("comparison graph page: %1 (%2:%3)").arg(message, sourceID).arg(lineNumber));
}
