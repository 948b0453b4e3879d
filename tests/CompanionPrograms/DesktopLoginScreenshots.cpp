// Shows the credential prompt's dialogs in real windows and saves a picture of each; fails when a
// window did not appear or a picture came out blank. Run under a real X server (xvfb-run):
//   DesktopLoginScreenshots --output DIR

#include "VLLogInPrompt.h"

#include "BlankPicture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <iostream>

namespace {

// Photographs the active modal window once it is up, then closes it.
void photographWhenShown(const QString &path, bool *ok)
{
    QTimer::singleShot(300, [path, ok] {
        // Without a window manager nothing becomes the active window: look for the dialog itself.
        QDialog *window = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                window = dialog;
        if (!window || !QTest::qWaitForWindowExposed(window)) {
            std::cerr << "no window for " << path.toStdString() << "\n";
            *ok = false;
            if (window)
                window->reject();
            return;
        }
        QTest::qWait(200);
        const QPixmap picture = window->screen()->grabWindow(window->winId());
        if (isBlankPicture(picture.toImage()) || !picture.save(path)) {
            std::cerr << "blank or unsaved picture " << path.toStdString() << "\n";
            *ok = false;
        }
        window->reject();
    });
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QStringList arguments = QApplication::arguments();
    const qsizetype outputIndex = arguments.indexOf(QStringLiteral("--output"));
    if (outputIndex < 0 || outputIndex + 1 >= arguments.size()) {
        std::cerr << "usage: DesktopLoginScreenshots --output DIR\n";
        return 2;
    }
    const QDir output(arguments.at(outputIndex + 1));
    QDir().mkpath(output.path());
    bool ok = true;

    {
        VLLogInPrompt prompt(QStringLiteral("Please enter your username and password for https://git.example.org:"),
                             {QStringLiteral("Username"), QStringLiteral("Password")},
                             {QStringLiteral("ada"), QString()}, {1});
        photographWhenShown(output.filePath(QStringLiteral("desktop-login-sign-in.png")), &ok);
        prompt.show(nullptr);
    }
    photographWhenShown(output.filePath(QStringLiteral("desktop-login-host-key.png")), &ok);
    VLLogInPrompt::confirm(
        QStringLiteral("The authenticity of host 'git.example.org (192.0.2.1)' can't be established.\n"
                       "ED25519 key fingerprint is SHA256:Nh5yZ1oJ3o0fU8Qk1dTq2m7f8e1Xz6q0Qy1vQ5c2dSw.\n"
                       "This key is not known by any other names.\n"
                       "Are you sure you want to continue connecting (yes/no/[fingerprint])? "));
    return ok ? 0 : 1;
}
