#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QCheckBox;
class QDialog;
class QLineEdit;

// The credential prompt's dialog: a message, one text field per field title (the secure ones hide
// what is typed), a "Remember this password" check box that starts ticked, and the buttons
// "Sign In" and "Cancel". It is shown when made; show() waits for the user.
//
// git and ssh wait for the prompt while the dialog is up, so it gives up (like Cancel) once its
// time-out has passed instead of holding them forever.
class VLLogInPrompt {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::minutes(2)};

    VLLogInPrompt(const QString &title, const QStringList &fields, const QStringList &defaultValues,
                  const QSet<int> &secureFieldIndices, std::chrono::milliseconds timeout = defaultTimeout);
    ~VLLogInPrompt();
    VLLogInPrompt(const VLLogInPrompt &) = delete;
    VLLogInPrompt &operator=(const VLLogInPrompt &) = delete;

    // The fields' values in field order, with `remember` set from the check box; nothing on Cancel
    // or time-out (`remember` untouched then).
    std::optional<QStringList> show(bool *remember);

    int fieldCount() const { return int(textFields.size()); }
    QDialog *dialog() const { return window.get(); }

    // The host-key question: the message with a confirming and a cancelling button; true only when
    // the user confirmed before the time-out.
    static bool confirm(const QString &message, std::chrono::milliseconds timeout = defaultTimeout);

private:
    std::unique_ptr<QDialog> window;
    std::vector<QLineEdit *> textFields;
    QCheckBox *rememberBox = nullptr;
    std::chrono::milliseconds timeout;
};
