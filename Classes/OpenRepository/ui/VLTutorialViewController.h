#pragma once

#include "Reactive/Reactive.h"
#include "Views/VLViewController.h"

#include <QPointer>
#include <QWebEngineView>

class VLTutorialWebPage;

// Hosts the tutorial page (VLTutorialWebPage) in the tutorial's popover. The view is a web view
// of the default size below; the page loads when the view is first needed. The web view shows the
// bundled page only (links open in the user's browser), takes no drops, paints no background and
// has a context menu only while the "WebKitDeveloperExtras" preference is on.
//
// didLoad sends each time the page has loaded (the first time and after every reload), so that the
// owner can hand the page its "Delegate"; it completes when the controller is destroyed. Main thread
// only.
class VLTutorialViewController : public VLViewController {
    Q_OBJECT
public:
    // The popover's width, and its height until the page reports one.
    static constexpr int defaultWidth = 340;
    static constexpr int defaultHeight = 150;

    explicit VLTutorialViewController(QObject *parent = nullptr);
    ~VLTutorialViewController() override;

    rx::Signal<rx::Unit> didLoad() const { return didLoadSubject.signal(); }

    // Made with the view.
    QWebEngineView *webView() const { return m_webView; }
    VLTutorialWebPage *page() const { return m_page; }

    // Whether there is a page whose script can be called (the view has loaded it).
    bool hasContext() const { return !m_page.isNull(); }

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    void applyWebViewSettings();

    QPointer<QWebEngineView> m_webView;
    QPointer<VLTutorialWebPage> m_page;
    rx::Subject<rx::Unit> didLoadSubject;
};
