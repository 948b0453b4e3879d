#include "OpenRepository/VLTutorialWebPage.h"

#include "OpenRepository/VLTutorialChannel.h"
#include "Log.h"

#include <QColor>
#include <QDesktopServices>
#include <QWebChannel>

VLTutorialWebPage::VLTutorialWebPage(QObject *parent)
    : QWebEnginePage(parent), m_webChannel(new QWebChannel(this)), m_tutorialChannel(new VLTutorialChannel(this)),
      m_openExternalURL([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    m_webChannel->registerObject(QStringLiteral("tutorial"), m_tutorialChannel);
    setWebChannel(m_webChannel);
    setBackgroundColor(Qt::transparent);
}

VLTutorialWebPage::~VLTutorialWebPage() = default;

QUrl VLTutorialWebPage::tutorialPageURL()
{
    return QUrl(QStringLiteral("qrc:/comparison-graph/tutorial.html"));
}

void VLTutorialWebPage::loadTutorialPage()
{
    load(tutorialPageURL());
}

bool VLTutorialWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame && url.adjusted(QUrl::RemoveFragment) == tutorialPageURL())
        return true;
    if (type == NavigationTypeLinkClicked
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        m_openExternalURL(url);
    return false;
}

QWebEnginePage *VLTutorialWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

void VLTutorialWebPage::javaScriptAlert(const QUrl &, const QString &message)
{
    VL_LOG(QStringLiteral("tutorial alert: %1").arg(message));
}

bool VLTutorialWebPage::javaScriptConfirm(const QUrl &, const QString &message)
{
    VL_LOG(QStringLiteral("tutorial alert: %1").arg(message));
    return false;
}

bool VLTutorialWebPage::javaScriptPrompt(const QUrl &, const QString &message, const QString &, QString *)
{
    VL_LOG(QStringLiteral("tutorial alert: %1").arg(message));
    return false;
}

void VLTutorialWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                                 int lineNumber, const QString &sourceID)
{
    if (level == InfoMessageLevel)
        return;
    VL_LOG(QStringLiteral("tutorial page: %1 (%2:%3)").arg(message, sourceID).arg(lineNumber));
}
