#include "VLErrorSheetController.h"

#include "Views/VLViewExtensions.h"
#include "MainWindow/VLErrorSheetContent.h"
#include "Style/VLImage.h"
#include "Log.h"
#include "QRVErrorRecoveryAdditions.h"
#include "QRVErrorRecoveryAttempting.h"
#include "QRVWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int sheetWidth = 480;
constexpr int imageSize = 64;
// The space the sheet needs around the message: title, margins and buttons.
constexpr int chromeHeight = 140;
// What the sheet leaves free of its screen's height, above and below it.
constexpr int screenMargin = 40;
// A message longer than this is not measured (it fills the sheet's greatest height anyway).
constexpr qsizetype longestMeasuredMessage = 20000;

// The tallest the sheet may be on the screen the host window is on: the whole sheet, its buttons
// included, stays on that screen, and a longer message scrolls in its view.
int tallestSheet(const QWidget *hostWindow)
{
    const QScreen *screen = hostWindow->screen() ? hostWindow->screen() : QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() : 600;
    return std::max(chromeHeight + 60, available - 2 * screenMargin);
}

QFont fixedWidthFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12.0);
    return font;
}

}  // namespace

VLErrorSheetController::VLErrorSheetController(QRVWindowController *hostWindowController, QObject *parent)
    : QObject(parent), host(hostWindowController)
{
    VL_ASSERT(hostWindowController != nullptr);
}

VLErrorSheetController::~VLErrorSheetController()
{
    recovery.dispose();
    if (latestSubject)
        latestSubject->sendCompleted();
    delete window;
}

bool VLErrorSheetController::loadWindow()
{
    if (window)
        return true;
    QWidget *hostWindow = host ? host->window() : nullptr;
    if (!hostWindow)
        return false;
    window = new QDialog(hostWindow, vl_sheetWindowFlags());
    window->setObjectName(QStringLiteral("VLErrorSheetController"));
    window->setWindowModality(Qt::WindowModal);
    window->setAccessibleName(tr("Error"));

    imageView = new QLabel(window);
    imageView->setFixedSize(imageSize, imageSize);
    imageView->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    imageView->setAccessibleName(tr("Problem level"));

    titleField = new QLabel(window);
    // An error's title may quote git or the server.
    titleField->setTextFormat(Qt::PlainText);
    titleField->setWordWrap(true);
    titleField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont titleFont = titleField->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(13.0);
    titleField->setFont(titleFont);
    titleField->setAccessibleName(tr("Title"));

    descriptionView = new QTextBrowser(window);
    descriptionView->setFrameShape(QFrame::NoFrame);
    descriptionView->viewport()->setAutoFillBackground(false);
    descriptionView->setOpenExternalLinks(false);
    QFont descriptionFont = descriptionView->font();
    descriptionFont.setPointSizeF(13.0);
    descriptionView->setFont(descriptionFont);
    descriptionView->setAccessibleName(tr("Message"));

    plainTextView = new QPlainTextEdit(window);
    plainTextView->setReadOnly(true);
    plainTextView->setFont(fixedWidthFont());
    // Git's lines are longer than the sheet is wide: wrapped, the whole message reads without
    // scrolling sideways.
    plainTextView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    plainTextView->setAccessibleName(tr("Output"));

    right = new QPushButton(window);
    right->setDefault(true);
    left = new QPushButton(window);
    connect(right, &QPushButton::clicked, this, &VLErrorSheetController::rightButtonClicked);
    connect(left, &QPushButton::clicked, this, &VLErrorSheetController::leftButtonClicked);

    auto *text = new QVBoxLayout;
    text->addWidget(titleField);
    text->addWidget(descriptionView, 1);
    text->addWidget(plainTextView, 1);
    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(imageView, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(left);
    buttons->addWidget(right);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    // Escape and the window's close button end the sheet as the last button would.
    connect(window, &QDialog::rejected, this, [this] {
        if (visible)
            endSheet(endCode);
    });
    return true;
}

rx::Signal<int> VLErrorSheetController::presentWithError(const Error &error)
{
    if (!host || !host->isWindowLoaded())
        return rx::Signal<int>::empty();
    if (visible && latestSubject) {
        // One sheet at a time; the error is still written down.
        VL_LOG(QStringLiteral("An error sheet is already shown; not showing: %1").arg(error.localizedDescription()));
        return latestSubject->signal();
    }

    const VLErrorSheetContent content = VLErrorSheetContent::forError(error);
    if (!loadWindow()) {
        VL_LOG(QStringLiteral("Could not load error sheet window for \"%1\":\n%2").arg(content.title, content.message));
        QApplication::beep();
        return rx::Signal<int>::empty();
    }

    latestSubject.emplace(1);
    visible = true;
    shownError = error;
    endCode = 0;

    right->setText(content.buttonTitles.value(0));
    right->setAccessibleName(content.buttonTitles.value(0));
    left->setVisible(content.buttonTitles.size() > 1);
    left->setText(content.buttonTitles.value(1));
    left->setAccessibleName(content.buttonTitles.value(1));
    if (content.ignoredRecoveryOptions)
        VL_LOG(
            QStringLiteral("Ignoring all but the first two recovery options in %1").arg(error.localizedDescription()));

    imageView->setPixmap(
        vl_imageNamed(content.imageName).pixmap(QSize(imageSize, imageSize), window->devicePixelRatioF()));
    titleField->setText(content.title);

    QWidget *hostWindow = host->window();
    const int textWidth = sheetWidth - 40 - imageSize - 16;
    // A title of more than one line takes its room from the message.
    const int titleGrowth = std::max(0, titleField->heightForWidth(textWidth) - titleField->fontMetrics().height());
    const int tallest = tallestSheet(hostWindow);
    if (content.rawOutputLayout) {
        plainTextView->setPlainText(content.message);
        plainTextView->show();
        descriptionView->hide();
        window->setFixedSize(sheetWidth, std::min(rawOutputSheetHeight + titleGrowth, tallest));
    } else {
        descriptionView->setPlainText(content.message);
        descriptionView->show();
        plainTextView->hide();
        const int roomForText = std::max(60, tallest - chromeHeight - titleGrowth);
        int textHeight = roomForText;
        if (content.message.size() <= longestMeasuredMessage) {
            // Measured on a document of its own: the view lays its document out again at its
            // current width (not yet the sheet's) whenever it is resized.
            QTextDocument measure;
            measure.setDefaultFont(descriptionView->font());
            measure.setDocumentMargin(descriptionView->document()->documentMargin());
            measure.setPlainText(content.message);
            measure.setTextWidth(textWidth);
            textHeight = std::min(int(std::ceil(measure.size().height())), roomForText);
        }
        descriptionView->setFixedHeight(textHeight);
        window->setFixedSize(sheetWidth, std::min(textHeight + chromeHeight + titleGrowth, tallest));
    }

    hostWindow->show();
    hostWindow->raise();
    hostWindow->activateWindow();
    // Centred under the host window's top edge, as a sheet hangs from it, but never past the
    // bottom of the screen.
    const QRect hostFrame = hostWindow->geometry();
    int top = hostFrame.y() + 40;
    if (const QScreen *screen = hostWindow->screen()) {
        const QRect area = screen->availableGeometry();
        top = std::clamp(top, area.top(), std::max(area.top(), area.bottom() + 1 - window->height()));
    }
    window->move(hostFrame.x() + (hostFrame.width() - window->width()) / 2, top);
    window->open();
    return latestSubject->signal();
}

void VLErrorSheetController::rightButtonClicked()
{
    retryWithOption(0);
}

void VLErrorSheetController::leftButtonClicked()
{
    retryWithOption(1);
}

void VLErrorSheetController::retryWithOption(int option)
{
    const QRVErrorRecoveryAttemptingPtr attempter = qrv_recoveryAttempter(shownError);
    endCode = option;
    if (!attempter || shownError.localizedRecoveryOptions().isEmpty()) {
        close();
        return;
    }
    QPointer<VLErrorSheetController> guarded = this;
    recovery.set(qrv_attemptRecoveryFromError(attempter, shownError, option, true)
                     .take(1)
                     .subscribeNext([guarded](bool started) {
                         // An option that could not start leaves the sheet open for another choice.
                         if (started && guarded)
                             guarded->close();
                     }));
}

void VLErrorSheetController::close()
{
    if (!visible)
        return;
    endSheet(endCode);
}

void VLErrorSheetController::endSheet(int code)
{
    visible = false;
    if (window && window->isVisible())
        window->hide();
    if (latestSubject) {
        const rx::ReplaySubject<int> subject = *latestSubject;
        latestSubject.reset();
        subject.sendNext(code);
        subject.sendCompleted();
    }
}
