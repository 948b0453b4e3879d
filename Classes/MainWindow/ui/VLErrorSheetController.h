#pragma once

#include "Error.h"
#include "Reactive/Reactive.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;
class QRVWindowController;

// The one error sheet of a main window: a window-modal dialog on the host window with a title, the
// message (or a git program's raw output in a fixed-width view), a warning or error image and one
// or two buttons. An error's first two recovery options become the buttons and choosing one runs
// it; without options the one button reads "Close". What is shown for an error is decided by
// VLErrorSheetContent.
//
// While a sheet is shown, further errors are not shown: their callers get the shown sheet's
// signal, and each such error is logged so that it is not lost without a trace.
//
// Main thread only.
class VLErrorSheetController : public QObject {
    Q_OBJECT
public:
    // The host must not be null; it is held weakly.
    explicit VLErrorSheetController(QRVWindowController *hostWindowController, QObject *parent = nullptr);
    ~VLErrorSheetController() override;

    // Shows the error and sends, once the sheet has ended, the code it ended with (the index of
    // the button's option, or 0 for "Close"), then completes. Without a host window nothing is
    // shown and the signal completes at once.
    rx::Signal<int> presentWithError(const Error &error);

    bool isVisible() const { return visible; }
    const Error &presentedError() const { return shownError; }

    // The buttons' actions: options 0 (right) and 1 (left).
    void rightButtonClicked();
    void leftButtonClicked();
    void retryWithOption(int option);
    // Ends the sheet.
    void close();

    // The sheet and its parts, once shown the first time (for tests and screenshots).
    QDialog *sheet() const { return window; }
    QLabel *titleTextField() const { return titleField; }
    QTextBrowser *descriptionTextView() const { return descriptionView; }
    QPlainTextEdit *plainTextTextView() const { return plainTextView; }
    QLabel *tentrapodImageView() const { return imageView; }
    QPushButton *rightButton() const { return right; }
    QPushButton *leftButton() const { return left; }

    static constexpr int rawOutputSheetHeight = 250;

private:
    bool loadWindow();
    void endSheet(int code);

    QPointer<QRVWindowController> host;
    QPointer<QDialog> window;
    QLabel *titleField = nullptr;
    QTextBrowser *descriptionView = nullptr;
    QPlainTextEdit *plainTextView = nullptr;
    QLabel *imageView = nullptr;
    QPushButton *right = nullptr;
    QPushButton *left = nullptr;
    bool visible = false;
    Error shownError;
    std::optional<rx::ReplaySubject<int>> latestSubject;
    int endCode = 0;
    rx::SerialDisposable recovery;
};
