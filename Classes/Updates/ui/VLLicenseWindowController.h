#pragma once

#include "Views/VLWindowController.h"

#include <QString>

class QPlainTextEdit;

// A window that shows one plain-text document of the program's resources under a title (the open
// source licences). A document that cannot be read shows an empty text. Closing it only hides it.
// Main thread only.
class VLLicenseWindowController : public VLWindowController {
    Q_OBJECT
public:
    // Neither may be empty.
    VLLicenseWindowController(const QString &title, const QString &contentsPath, QObject *parent = nullptr);
    ~VLLicenseWindowController() override;

    QString title() const { return windowTitle; }
    QString contentsPath() const { return path; }
    QPlainTextEdit *textView();

    // Centres the window and shows it.
    void showWindow();

protected:
    QWidget *makeWindow() override;
    void windowDidLoad() override;

private:
    const QString windowTitle;
    const QString path;
    QPlainTextEdit *text = nullptr;
};
