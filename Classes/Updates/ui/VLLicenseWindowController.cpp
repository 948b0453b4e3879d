/*
 * Shows one resource file in a read-only text view. makeWindow() builds the widgets, and
 * windowDidLoad() sets the title and fills in the text, choosing rich or plain display by the
 * file's bytes. The file is read as part of loading and not on each showing.
 */
#include "VLLicenseWindowController.h"

#include "Log.h"
#include "Updates/VLRTFDocumentReader.h"
#include "VLAboutWindowController.h"
#include "Views/VLViewExtensions.h"

#include <QFile>
#include <QFontDatabase>
#include <QTextEdit>
#include <QVBoxLayout>

VLLicenseWindowController::VLLicenseWindowController(const QString &title, const QString &contentsPath, QObject *parent)
    : VLWindowController(parent), windowTitle(title), path(contentsPath)
{
    VL_ASSERT(!title.isEmpty());
    VL_ASSERT(!contentsPath.isEmpty());
}

VLLicenseWindowController::~VLLicenseWindowController() = default;

QTextEdit *VLLicenseWindowController::textView()
{
    window();
    return text;
}

QWidget *VLLicenseWindowController::makeWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("VLLicenseWindow"));
    window->resize(640, 560);
    vl_closeWindowFromKeyboard(window);
    text = new QTextEdit(window);
    text->setObjectName(QStringLiteral("textView"));
    text->setReadOnly(true);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    text->setAccessibleName(windowTitle);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
    return window;
}

void VLLicenseWindowController::windowDidLoad()
{
    // The title is set before the file is opened, so a window whose document cannot be read still
    // has its name.
    window()->setWindowTitle(windowTitle);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        VL_LOG(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        return;
    }
    const QByteArray contents = file.readAll();
    // The rich text returns early because the fixed-width font below is meant for plain documents
    // only.
    if (VLRTFDocumentReader::isRTF(contents)) {
        text->setHtml(VLRTFDocumentReader::HTMLFromRTF(contents));
        return;
    }
    // The licences line their texts up in columns.
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Plain text mode shows characters such as "<" literally instead of reading them as markup.
    // Bytes that are not valid UTF-8 appear as replacement characters.
    text->setPlainText(QString::fromUtf8(contents));
}

void VLLicenseWindowController::showWindow()
{
    QWidget *shown = window();
    vl_centerWindow(shown);
    shown->show();
    shown->raise();
    shown->activateWindow();
}
