/*
 * Builds the web view with its page, loads the page once the view is ready, and passes each
 * successful load on to didLoad. makeView has to run before viewDidLoad, which uses the view and
 * page stored there.
 */
#include "OpenRepository/VLTutorialViewController.h"

#include "OpenRepository/VLTutorialWebPage.h"
#include "UserDefaults.h"

#include <QWebEngineView>

VLTutorialViewController::VLTutorialViewController(QObject *parent) : VLViewController(parent)
{}

VLTutorialViewController::~VLTutorialViewController()
{
    didLoadSubject.sendCompleted();
}

QWidget *VLTutorialViewController::makeView()
{
    auto *webView = new QWebEngineView();
    webView->setAccessibleName(tr("Tutorial"));
    webView->resize(defaultWidth, defaultHeight);
    webView->setAttribute(Qt::WA_TranslucentBackground);
    m_webView = webView;
    // As a child of the web view the page is deleted with it, and both QPointers then turn null.
    m_page = new VLTutorialWebPage(webView);
    webView->setPage(m_page);
    return webView;
}

void VLTutorialViewController::viewDidLoad()
{
    applyWebViewSettings();
    // Connected before the load starts, so its end cannot be missed; a failed load sends nothing.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // The render widget that takes the pointer exists once the page loads.
        applyWebViewSettings();
        if (ok)
            didLoadSubject.sendNext(rx::Unit{});
    });
    m_page->loadTutorialPage();
}

void VLTutorialViewController::applyWebViewSettings()
{
    const bool developerExtras =
        UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("WebKitDeveloperExtras"));
    m_webView->setContextMenuPolicy(developerExtras ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    m_webView->setAcceptDrops(false);
    // Without a focus proxy yet, only the outer view is set.
    if (QWidget *renderer = m_webView->focusProxy()) {
        renderer->setAcceptDrops(false);
        renderer->setContextMenuPolicy(m_webView->contextMenuPolicy());
    }
}
