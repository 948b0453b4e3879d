#pragma once

#include "Views/VLBundledWebPage.h"

class QWebChannel;
class VLTutorialChannel;

// The web page of the tutorial: the bundled qrc:/comparison-graph/tutorial.html (beside the
// comparison graph's page), with the web channel carrying the tutorial's one channel object.
class VLTutorialWebPage : public VLBundledWebPage {
    Q_OBJECT
public:
    explicit VLTutorialWebPage(QObject *parent = nullptr);
    ~VLTutorialWebPage() override;

    // qrc:/comparison-graph/tutorial.html
    static QUrl tutorialPageURL();

    VLTutorialChannel *tutorialChannel() const { return m_tutorialChannel; }

    // Loads the bundled page.
    void loadTutorialPage() { loadBundledPage(); }

private:
    QWebChannel *m_webChannel;
    VLTutorialChannel *m_tutorialChannel;
};
