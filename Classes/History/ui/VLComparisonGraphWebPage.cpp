/*
 * Sets up the graph's web page by publishing one channel object to its script, either the one
 * given or one the page makes for itself and owns as a child.
 */
#include "History/VLComparisonGraphWebPage.h"

#include "Style/VLColorCatalog.h"
#include "History/VLComparisonGraphChannel.h"

#include <QColor>
#include <QWebChannel>

VLComparisonGraphWebPage::VLComparisonGraphWebPage(QObject *parent) : VLComparisonGraphWebPage(nullptr, parent)
{}

VLComparisonGraphWebPage::VLComparisonGraphWebPage(VLComparisonGraphChannel *channel, QObject *parent)
    : VLBundledWebPage(graphPageURL(), QStringLiteral("comparison graph"), parent), m_webChannel(new QWebChannel(this)),
      m_graphChannel(channel ? channel : new VLComparisonGraphChannel(this))
{
    // The page's script looks the object up by this name, so it is registered here, before
    // loadGraphPage() can be called.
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
