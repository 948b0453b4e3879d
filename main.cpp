#include "APIBrowserSignIn.h"
#include "AppShell/VLApplication.h"
#include "Extensions/VLApplicationFolders.h"
#include "AppShell/VLApplicationIdentity.h"
#include "AppShell/VLPaintProbe.h"
#include "AppShell/VLSingleInstance.h"
#include "AppShell/VantrelAppDelegate.h"
#include "Changes/VLChangedFileTableAccessible.h"
#include "Diff/VLTextDiffGutterAccessible.h"
#include "Dispatch/DispatchQueue.h"
#include "History/VLCommitOutlineAccessible.h"
#include "SavedState/VLUserDefaults.h"
#include "ServerTrustStore.h"
#include "Style/VLApplicationStyle.h"
#include "Views/VLAccessibleApplication.h"
#include "Views/VLActionRouter.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QWebEngineProfile>

#include <unistd.h>

// "vantrel-app": the whole program, which the start program becomes when no Vantrel is running.

int main(int argc, char *argv[])
{
    // The allocator has read the tunables the start program added (see start.cpp); the programs
    // this one starts get the environment the user gave.
    if (const QByteArray given = qgetenv("VANTREL_GIVEN_GLIBC_TUNABLES");
        qEnvironmentVariableIsSet("VANTREL_GIVEN_GLIBC_TUNABLES")) {
        if (given.isEmpty())
            qunsetenv("GLIBC_TUNABLES");
        else
            qputenv("GLIBC_TUNABLES", given);
        qunsetenv("VANTREL_GIVEN_GLIBC_TUNABLES");
    }
    // The web engine's sandbox refuses to run as root (a container, a test machine); the only page
    // it shows is the program's own bundled graph page, so there it runs without the sandbox rather
    // than not at all.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The graph page's web view draws through Qt Quick. With Qt Quick's default (OpenGL) renderer,
    // the first web view switched the whole window to OpenGL composition: the window was made again
    // and every later repaint of it went through OpenGL, which on a software OpenGL (a remote
    // desktop, a virtual machine) stalled the window for a third of a second at start. The page
    // is a small drawing that software renders as fast. Set here rather than in the environment,
    // which the programs this one starts would inherit; a user can still choose a renderer there.
    const bool softwareDrawing = !qEnvironmentVariableIsSet("QT_QUICK_BACKEND");
    if (softwareDrawing)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // With software drawing nothing draws through OpenGL, yet the web engine makes an OpenGL context
    // as the application object is made, which on X loaded the system's OpenGL: on a machine
    // without a graphics card Mesa's software renderer and its LLVM, 50 MB of the program's memory
    // and a tenth of a second of its start. Told that X offers no OpenGL, it makes none; the
    // setting is read once, so it is taken back before any program this one starts could inherit it.
    const bool withoutOpenGL = softwareDrawing && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    if (withoutOpenGL)
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    VLApplication application(argc, argv);
    if (withoutOpenGL) {
        // Asking settles the choice now, while the setting is still there.
        QOpenGLContext::supportsThreadedOpenGL();
        qunsetenv("QT_XCB_GL_INTEGRATION");
    }
    VLApplyApplicationIdentity(application);
    // One running program per user: a later start hands over its link or folder and ends, before
    // it pays for anything only a window needs (the style, the fonts, the web engine). The start
    // program ("Vantrel", start.cpp) has already tried before it became this one; this covers a
    // start with options, this program started directly, and two starts at the same moment.
    const QStringList requests =
        VLSingleInstance::requestsForArguments(application.arguments().mid(1), QDir::currentPath());
    VLSingleInstance singleInstance;
    if (singleInstance.handOffOrListen(requests))
        return 0;
    vl_installApplicationStyle();
    vl_installAccessibleApplication();
    // Installed before any window: Qt makes a widget's interface as the widget is created while a
    // screen reader listens, and a factory installed later never reaches that widget.
    QAccessible::installFactory(&VLTextDiffGutterAccessible::factory);
    QAccessible::installFactory(&VLChangedFileTableAccessible::factory);
    QAccessible::installFactory(&VLCommitOutlineAccessible::factory);
    // The font database is read once, before the event loop runs, so that the first window's first
    // paint does not stall the loop reading it.
    QFontDatabase::families();
    QFontMetrics(QApplication::font()).height();
    // The web engine builds the accessibility of its pages (the graph strip's buttons, the
    // tutorial's text) only when told so as it starts; told always, it would keep a tree of every
    // page for nobody. So only while a screen reader listens.
    const QByteArray chromiumFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!chromiumFlags.contains("--force-renderer-accessibility") && vl_isScreenReaderListening())
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (chromiumFlags + " --force-renderer-accessibility").trimmed());
    // The web engine behind the comparison graph also starts here: its first start blocks the main
    // thread for about a second, which would otherwise stall the first repository the window shows.
    QWebEngineProfile::defaultProfile();

    // For a program that drives this one from outside and needs to know what is on screen.
    if (VLPaintProbe::isRequested())
        application.installEventFilter(new VLPaintProbe(&application));

    // Default preferences are in place before anything reads them.
    VLUserDefaults::registerDefaultPreferences();
    // Certificates the user chose to trust stay trusted at the next start.
    ServerTrustStore::shared().keepInFile(VLApplicationFolders::applicationSupportURL().toLocalFile()
                                          + QStringLiteral("/trustedCertificates.json"));
    // Browser sign-in opens the service's page in the user's browser.
    APIBrowserSignIn::setURLOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });

    {
        VantrelAppDelegate delegate(VantrelAppDelegate::standardEnvironment());
        VLActionRouter::setApplicationResponder(&delegate);
        singleInstance.setRequestHandler(
            [&delegate](const QStringList &handedOver) { delegate.handleRequests(handedOver); });
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                         [&delegate] { delegate.applicationWillTerminate(); });

        delegate.applicationWillFinishLaunching();
        QTimer::singleShot(0, &delegate, [&delegate, requests] {
            delegate.applicationDidFinishLaunching();
            if (!requests.isEmpty())
                delegate.handleRequests(requests);
        });
        const int status = application.exec();
        delegate.applicationWillTerminate();
        VLActionRouter::setApplicationResponder(nullptr);

        // A certificate trusted just before quitting is on the disk before the process ends.
        ServerTrustStore::shared().waitUntilSaved();
        // Background work ends (or is dropped) before the windows, the application object and the
        // program's statics go away under it.
        vl::shutDownDispatch(5);
        return status;
    }
}
