#pragma once

#include "Views/VLWindowController.h"

#include <memory>

class QPushButton;
class VLUserDefaults;

// The window of a first start until the welcome flow exists: a greeting and one button that
// finishes the set-up. Closing the window either way tells the application, which then shows a
// main window; only the button marks the set-up as completed, so closing the window keeps the
// greeting for the next start. Main thread only.
class VLWelcomePlaceholderWindowController : public VLWindowController {
    Q_OBJECT
public:
    explicit VLWelcomePlaceholderWindowController(std::shared_ptr<VLUserDefaults> preferences,
                                                  QObject *parent = nullptr);

    QPushButton *getStartedButton() const { return button; }

Q_SIGNALS:
    void windowDidClose();

protected:
    QWidget *makeWindow() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const std::shared_ptr<VLUserDefaults> preferences;
    QPushButton *button = nullptr;
    bool closed = false;
};
