/*
 * Registers the channel object and attaches the web channel in the constructor, so both are in
 * place before a caller can start the load.
 */
#include "OpenRepository/VLTutorialWebPage.h"

#include "OpenRepository/VLTutorialChannel.h"

#include <QColor>
#include <QWebChannel>

VLTutorialWebPage::VLTutorialWebPage(QObject *parent)
    : VLBundledWebPage(tutorialPageURL(), QStringLiteral("tutorial"), parent), m_webChannel(new QWebChannel(this)),
      m_tutorialChannel(new VLTutorialChannel(this))
{
    m_webChannel->registerObject(QStringLiteral("tutorial"), m_tutorialChannel);
    setWebChannel(m_webChannel);
    // No background of its own: the popover's fill shows through.
    setBackgroundColor(Qt::transparent);
}

VLTutorialWebPage::~VLTutorialWebPage() = default;

// Being static, it can run in the constructor's initializer list, before the base class is built.
QUrl VLTutorialWebPage::tutorialPageURL()
{
    return QUrl(QStringLiteral("qrc:/comparison-graph/tutorial.html"));
}
