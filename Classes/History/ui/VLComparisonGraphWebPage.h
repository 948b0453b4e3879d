#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebChannel;
class VLComparisonGraphChannel;

// The web page of the comparison graph strip: it shows only the page bundled in the program's
// resources (qrc:/comparison-graph/index.html) and carries the web channel with the graph's one
// channel object. Every other navigation is refused; a clicked http(s) link opens in the user's
// browser instead. Script dialogs are not shown (an alert is logged), new windows are refused.
class VLComparisonGraphWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit VLComparisonGraphWebPage(QObject *parent = nullptr);
    ~VLComparisonGraphWebPage() override;

    // qrc:/comparison-graph/index.html
    static QUrl graphPageURL();

    VLComparisonGraphChannel *graphChannel() const { return m_graphChannel; }

    // Loads the bundled page.
    void loadGraphPage();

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
    VLComparisonGraphChannel *m_graphChannel;
    std::function<bool(const QUrl &)> m_openExternalURL;
};
