#pragma once

#include "Views/VLWindowController.h"

#include <QString>

class QTextEdit;

// A window that shows one document of the program's resources under a title: the open source
// licences (plain text, in a fixed-width font) or the end-user licence agreement (RTF, its
// paragraphs and emphasis kept; VLRTFDocumentReader). The format is taken from the file itself. A
// document that cannot be read shows an empty text. Closing it only hides it. Main thread only.
class VLLicenseWindowController : public VLWindowController {
    Q_OBJECT
public:
    // Neither may be empty.
    VLLicenseWindowController(const QString &title, const QString &contentsPath, QObject *parent = nullptr);
    ~VLLicenseWindowController() override;

    QString title() const { return windowTitle; }
    QString contentsPath() const { return path; }
    QTextEdit *textView();

    // Centres the window and shows it.
    void showWindow();

protected:
    QWidget *makeWindow() override;
    void windowDidLoad() override;

private:
    const QString windowTitle;
    const QString path;
    QTextEdit *text = nullptr;
};
