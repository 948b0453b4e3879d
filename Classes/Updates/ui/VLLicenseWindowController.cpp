#include "VLLicenseWindowController.h"

#include "Log.h"
#include "VLAboutWindowController.h"

#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

VLLicenseWindowController::VLLicenseWindowController(const QString &title, const QString &contentsPath, QObject *parent)
    : VLWindowController(parent), windowTitle(title), path(contentsPath)
{
    VL_ASSERT(!title.isEmpty());
    VL_ASSERT(!contentsPath.isEmpty());
}

VLLicenseWindowController::~VLLicenseWindowController() = default;

QPlainTextEdit *VLLicenseWindowController::textView()
{
    window();
    return text;
}

QWidget *VLLicenseWindowController::makeWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("VLLicenseWindow"));
    window->resize(640, 560);
    text = new QPlainTextEdit(window);
    text->setObjectName(QStringLiteral("textView"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
    return window;
}

void VLLicenseWindowController::windowDidLoad()
{
    window()->setWindowTitle(windowTitle);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        VL_LOG(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        return;
    }
    text->setPlainText(QString::fromUtf8(file.readAll()));
}

void VLLicenseWindowController::showWindow()
{
    QWidget *shown = window();
    vl_centerWindow(shown);
    shown->show();
    shown->raise();
    shown->activateWindow();
}
