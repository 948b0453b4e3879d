#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebChannel;
class VLTutorialChannel;

// The web page of the tutorial: it shows only the page bundled in the program's resources
// (qrc:/comparison-graph/tutorial.html, beside the comparison graph's page) and carries the web
// channel with the tutorial's one channel object. Every other navigation is refused, in the main
// frame and in sub-frames alike; a clicked http(s) link opens in the user's browser instead and the
// page stays. Script dialogs are not shown (they are logged), new windows are refused, and the page
// paints no background of its own, so the popover's fill shows through.
class VLTutorialWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit VLTutorialWebPage(QObject *parent = nullptr);
    ~VLTutorialWebPage() override;

    // qrc:/comparison-graph/tutorial.html
    static QUrl tutorialPageURL();

    VLTutorialChannel *tutorialChannel() const { return m_tutorialChannel; }

    // Loads the bundled page.
    void loadTutorialPage();

    // Opens a link outside the program; the desktop's browser unless a test replaces it.
    void setExternalURLOpener(std::function<bool(const QUrl &)> opener) { m_openExternalURL = std::move(opener); }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &message, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    QWebChannel *m_webChannel;
    VLTutorialChannel *m_tutorialChannel;
    std::function<bool(const QUrl &)> m_openExternalURL;
};
