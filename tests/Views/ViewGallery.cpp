// Shows each view of the toolkit in its states in real windows, saves a screenshot of each as a PNG
// and fails when a window did not appear or a picture came out blank. Run under a real X server
// (xvfb-run) by the "screenshot" test; look at the pictures in build/screenshots/.
//
//   ViewGallery --output DIR

#include "GalleryShot.h"

#include "Style/VLApplicationStyle.h"
#include "Style/VLColorCatalog.h"
#include "QRVErrorExtensions.h"
#include "QRVTwoFactorAuthenticationCodeSheetController.h"
#include "Views/VLBackgroundView.h"
#include "Views/VLErrorView.h"
#include "Views/VLNotificationView.h"
#include "Views/VLPlaceholderView.h"
#include "Views/VLTentraActivityIndicatorView.h"
#include "Views/VLViewController.h"

#include "BlankPicture.h"
#include "Waiting.h"

#include <QApplication>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>
#include <iostream>
#include <memory>

namespace {

using Shot = GalleryShot;

// Builds the form that both error shots share, so their pictures differ only in the error passed
// in. The layout gives the fields, the error view and the button to the window as children. The
// window itself has no parent and goes to the caller.
QWidget *formWithError(const Error &error)
{
    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("Create a Repository"));
    auto *layout = new QFormLayout(window);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *name = new QLineEdit(QStringLiteral("vantrel-desktop"));
    auto *path = new QLineEdit(QStringLiteral("~/Code/vantrel-desktop"));
    auto *errorView = new VLErrorView;
    errorView->setError(error);
    layout->addRow(QStringLiteral("Name"), name);
    layout->addRow(QStringLiteral("Local path"), path);
    // The empty label puts the error view in the field column, in line with the edits above it;
    // the button row does the same.
    layout->addRow(QString(), errorView);
    layout->addRow(QString(), new QPushButton(QStringLiteral("Create Repository")));
    window->resize(460, 200);
    return window;
}

// A sheet's view model whose sign-in is refused, so the sheet shows its error.
struct RefusingViewModel final : QRVTwoFactorAuthenticationViewModel {
    // The accessors below return references to these members, so a reference taken from the model
    // is valid only while the model lives. The sheet receives the model as a shared pointer.
    rx::Property<QString> code;
    rx::Property<qint64> mediumValue{0};
    rx::Property<QString> host{QStringLiteral("git.example.org")};
    // Fails as soon as it is run, with no server involved. The failure reason is the text meant
    // for the sheet's error label.
    rx::Command<rx::Unit, QVariant> authenticate{[](const rx::Unit &) {
        return rx::Signal<QVariant>::error(
            Error(QStringLiteral("VantrelAPIClientErrorDomain"), 666,
                  {{ErrorLocalizedFailureReasonKey, QStringLiteral("The authentication code doesn't match.")}}));
    }};
    // Completes without sending a value or an error.
    rx::Command<rx::Unit, QVariant> resend{[](const rx::Unit &) { return rx::Signal<QVariant>::empty(); }};

    const rx::Property<QString> &authenticationCode() const override { return code; }
    const rx::Property<qint64> &medium() const override { return mediumValue; }
    const rx::Property<QString> &serverHost() const override { return host; }
    rx::Command<rx::Unit, QVariant> authenticateCommand() const override { return authenticate; }
    rx::Command<rx::Unit, QVariant> resendCodeCommand() const override { return resend; }
};

}  // namespace

// First collects the shots, then takes them one after another: make the window, show it, wait
// until it is exposed and ready, grab, save, hide. The exit code is 2 without an output folder, 1
// when at least one shot failed and 0 otherwise.
int main(int argc, char **argv)
{
    qputenv("USE_TEMP_PREFS", "1");
    // The tutorial's page is a web page: its engine runs without the sandbox it cannot have here.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Flags set by the caller win; the default applies only when the variable is unset or empty.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Qt requires this attribute before the application object is constructed, and Qt WebEngine
    // depends on the shared contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    vl_installApplicationStyle();
    const QString output = galleryOutputFolder("ViewGallery");
    if (output.isNull())
        return 2;

    // Owns the controllers made by the shots below, because a shot returns only a widget. Declared
    // after the application, so whatever is still in it on an early exit is destroyed before the
    // application is.
    std::vector<std::unique_ptr<QObject>> keep;
    // These pointers are null while the shots are being listed. A shot's first function fills them
    // in and its second reads them, so the lambdas capture by reference and making must come
    // before waiting.
    VLViewController *overlayController = nullptr;
    QRVTwoFactorAuthenticationCodeSheetController *sheet = nullptr;
    QWidget *sheetHost = nullptr;

    std::vector<Shot> shots;
    shots.push_back(
        {QStringLiteral("error-view-error"), [] {
             return formWithError(qrv_errorWithDomain(
                 QStringLiteral("VLCreateRepositoryViewModelErrorDomain"), 1,
                 {{ErrorLocalizedDescriptionKey, QStringLiteral("A folder named “vantrel-desktop” already exists.")},
                  {ErrorLocalizedRecoverySuggestionKey,
                   QStringLiteral("Choose another name, or add the existing folder as a repository instead.")}}));
         }});
    // Unlike the error above, this one carries a problem level of -1 and no recovery suggestion.
    shots.push_back(
        {QStringLiteral("error-view-warning"), [] {
             return formWithError(qrv_errorWithDomain(
                 QStringLiteral("VLCreateRepositoryViewModelErrorDomain"), 2,
                 {{ErrorLocalizedDescriptionKey, QStringLiteral("The name will be created as “vantrel-desktop-2”.")},
                  {QRVProblemLevelErrorKey, -1}}));
         }});
    shots.push_back({QStringLiteral("placeholder"), [] {
                         auto *placeholder = new VLPlaceholderView;
                         placeholder->setWindowTitle(QStringLiteral("History"));
                         // Makes Qt fill the widget with its palette's Window colour before the
                         // widget paints. That is the one role changed in the palette copy below;
                         // the other roles stay as they were.
                         placeholder->setAutoFillBackground(true);
                         QPalette palette = placeholder->palette();
                         palette.setColor(QPalette::Window, QColor(vl_commitViewBackgroundColor()));
                         placeholder->setPalette(palette);
                         placeholder->setPrimaryText(QStringLiteral("No Uncommitted Changes"));
                         placeholder->setSecondaryText(
                             QStringLiteral("Edit a file in the repository to see its changes here."));
                         placeholder->resize(520, 320);
                         return placeholder;
                     }});
    shots.push_back({QStringLiteral("spinners"), [] {
                         auto *window = new QWidget;
                         window->setWindowTitle(QStringLiteral("Activity"));
                         auto *layout = new QHBoxLayout(window);
                         layout->setContentsMargins(0, 0, 0, 0);
                         layout->setSpacing(0);
                         // One backdrop for each indicator style, side by side without a gap:
                         // style 0 on the comparison graph's background colour, style 1 on white.
                         for (const qint64 style : {0, 1}) {
                             auto *backdrop = new VLBackgroundView;
                             backdrop->setBackgroundColor(style == 0 ? QColor(vl_comparisonGraphBackgroundColor())
                                                                     : QColor(Qt::white));
                             backdrop->setBorderColor(vl_borderColor());
                             // The margins are left, top, right and bottom, so only the bottom
                             // edge gets a border, 1 wide.
                             backdrop->setBorderWidths(QMarginsF(0, 0, 0, 1));
                             auto *inner = new QVBoxLayout(backdrop);
                             // The alignment keeps the indicator at its own size in the middle of
                             // the cell; without it the layout could stretch it over the backdrop.
                             inner->addWidget(new VLTentraActivityIndicatorView(style), 0, Qt::AlignCenter);
                             layout->addWidget(backdrop);
                         }
                         window->resize(240, 120);
                         return window;
                     }});
    shots.push_back(
        {QStringLiteral("notification-overlay"),
         [&] {
             auto controller = std::make_unique<VLViewController>();
             // The raw pointer stays valid after the move into the list below, since moving a
             // unique_ptr changes the owner and not the object's address.
             overlayController = controller.get();
             QWidget *view = controller->view();
             view->setWindowTitle(QStringLiteral("Pushing"));
             auto *layout = new QVBoxLayout(view);
             auto *list = new QListWidget;
             for (const char *branch : {"main", "feature/view-toolkit", "fix/sheet-focus", "release/1.0", "docs"})
                 list->addItem(QString::fromLatin1(branch));
             layout->addWidget(list);
             view->resize(420, 300);
             keep.push_back(std::move(controller));
             return view;
         },
         [&] {
             // Runs after the window is exposed, so the notification appears over a window already
             // on screen. The check makes it harmless to call this again while the notification is
             // showing.
             if (!overlayController->notificationView()->visible())
                 overlayController->showNotificationWithText(QStringLiteral("Pushing to origin"), true, true);
             auto *panel = overlayController->notificationView()->HUDView();
             // The cast gives null when the panel has no graphics effect or one of another kind,
             // and that counts as not ready. An opacity of 1.0 means the panel is fully opaque, so
             // no half-faded panel is pictured.
             auto *effect = qobject_cast<QGraphicsOpacityEffect *>(panel->graphicsEffect());
             return effect && effect->opacity() == 1.0;
         }});
    shots.push_back({QStringLiteral("two-factor-sheet-error"),
                     [&] {
                         // The host is shown here, before the sheet is presented on it. The main
                         // loop sees only the sheet's window, so the host is kept in a variable
                         // and deleted at the end.
                         sheetHost = new QWidget;
                         sheetHost->resize(600, 420);
                         sheetHost->show();
                         auto controller = std::make_unique<QRVTwoFactorAuthenticationCodeSheetController>(
                             std::make_shared<RefusingViewModel>());
                         sheet = controller.get();
                         sheet->presentOnWindow(sheetHost).subscribe();
                         // Puts a different digit in each field: i = 0 to 5 gives 1, 4, 7, 0, 3,
                         // 6, where the fourth is (3 * 3 + 1) % 10 = 0.
                         for (int i = 0; i < 6; ++i)
                             sheet->numberField(i)->setText(QString::number((i * 3 + 1) % 10));
                         keep.push_back(std::move(controller));
                         return sheet->window();
                     },
                     [&] {
                         // Clicks only while the button is enabled and no error text is set. The
                         // click leads to the refusing command; once its message is in the label,
                         // later calls just wait for the label to become fully opaque.
                         if (sheet->OKButton()->isEnabled() && sheet->errorLabel()->text().isEmpty())
                             sheet->OKButton()->click();
                         return sheet->errorLabelOpacity() == 1.0;
                     }});

    // The shots defined elsewhere are moved to the end of the list, so they run after the six
    // above, group by group in this order.
    for (GalleryShot &shot : controlGalleryShots())
        shots.push_back(std::move(shot));
    for (GalleryShot &shot : branchGalleryShots())
        shots.push_back(std::move(shot));
    for (GalleryShot &shot : branchFormGalleryShots())
        shots.push_back(std::move(shot));
    for (GalleryShot &shot : publishGalleryShots())
        shots.push_back(std::move(shot));
    for (GalleryShot &shot : tutorialGalleryShots())
        shots.push_back(std::move(shot));

    int failures = 0;
    for (const Shot &shot : shots) {
        QWidget *window = shot.make();
        window->show();
        window->raise();
        window->activateWindow();
        // Waits up to 5000 ms. A window that stays away costs one failure and the run goes on with
        // the next shot, so one run reports on the whole list.
        if (!QTest::qWaitForWindowExposed(window, 5000)) {
            std::cerr << "FAIL " << shot.name.toStdString() << ": the window did not appear\n";
            ++failures;
            continue;
        }
        // The outcome is not looked at: a shot that does not get ready in time is still pictured,
        // and the picture decides whether it passes.
        waitUntil(shot.ready, 5);
        // Windows whose height follows their wrapped texts take it for their width.
        if (window->hasHeightForWidth() && window->heightForWidth(window->width()) > 0)
            window->resize(window->width(), window->heightForWidth(window->width()));
        QTest::qWait(300);  // the spinners turn and the last paint lands
        // A shot may bring its own way to take the picture. Otherwise the pixels come from the
        // screen, where another window on top could show up in them; that is why the window was
        // raised first.
        const QPixmap picture = shot.grab ? shot.grab(window) : window->screen()->grabWindow(window->winId());
        if (!saveGalleryPicture(picture, output, shot.name))
            ++failures;
        // Hidden so that it does not cover the next shot's window. It is not deleted here, because
        // a controller in the list may still use it.
        window->hide();
    }
    // The sheet's controller goes before the host window it was presented on. The host pointer is
    // still null if that shot never ran, and deleting null does nothing.
    keep.clear();
    delete sheetHost;
    // A shot adds at most one failure, since a window that did not appear skips the picture check.
    // The subtraction therefore cannot drop below zero.
    std::cout << (shots.size() - size_t(failures)) << " passed, " << failures << " failed\n";
    return failures == 0 ? 0 : 1;
}
