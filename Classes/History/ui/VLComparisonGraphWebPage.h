#pragma once

#include "Views/VLBundledWebPage.h"

class QWebChannel;
class VLComparisonGraphChannel;

// The web page of the comparison graph strip: the bundled qrc:/comparison-graph/index.html, with the
// web channel carrying the graph's one channel object.
class VLComparisonGraphWebPage : public VLBundledWebPage {
    Q_OBJECT
public:
    explicit VLComparisonGraphWebPage(QObject *parent = nullptr);
    // A page for a channel made before it (the strip's, whose bridge works before the web engine
    // has started); the channel stays its maker's.
    VLComparisonGraphWebPage(VLComparisonGraphChannel *channel, QObject *parent);
    ~VLComparisonGraphWebPage() override;

    // qrc:/comparison-graph/index.html
    static QUrl graphPageURL();

    VLComparisonGraphChannel *graphChannel() const { return m_graphChannel; }

    // Loads the bundled page.
    void loadGraphPage() { loadBundledPage(); }

private:
    QWebChannel *m_webChannel;
    VLComparisonGraphChannel *m_graphChannel;
};
