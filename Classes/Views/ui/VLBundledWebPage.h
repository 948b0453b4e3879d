#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

// A web page that shows only one page bundled in the program's resources. Every other navigation is
// refused, in the main frame and in sub-frames alike; a clicked http(s) link opens in the user's
// browser instead and the page stays. Script dialogs are not shown (they are logged under the
// page's name), new windows are refused. The comparison graph and the tutorial are such pages.
class VLBundledWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    VLBundledWebPage(const QUrl &pageURL, const QString &logName, QObject *parent = nullptr);
    ~VLBundledWebPage() override;

    const QUrl &bundledPageURL() const { return pageURL; }
    // Loads the bundled page.
    void loadBundledPage();

    // Opens a link outside the program; the desktop's browser unless a test replaces it.
    void setExternalURLOpener(std::function<bool(const QUrl &)> opener) { openExternalURL = std::move(opener); }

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
    const QUrl pageURL;
    const QString logName;
    std::function<bool(const QUrl &)> openExternalURL;
};
