/*
 * Puts questions to the user in modal dialogs, creating the Qt application at the first question
 * and keeping it for later ones. Both kinds of question go through startWidgets first, because a
 * widget cannot exist before the application does. If that fails, fields yield no answer and a
 * confirmation counts as refused.
 */
#include "VLDialogPrompter.h"

#include "VLLogInPrompt.h"

#include <QApplication>

#include <iostream>

VLDialogPrompter::VLDialogPrompter(int &argc, char **argv, QProcessEnvironment environment,
                                   std::chrono::milliseconds timeout)
    : argc(argc), argv(argv), environment(std::move(environment)), timeout(timeout)
{}

// Defined here because the unique_ptr needs the complete QApplication type to delete it, and the
// header only declares that class.
VLDialogPrompter::~VLDialogPrompter() = default;

bool VLDialogPrompter::hasDisplay(const QProcessEnvironment &environment)
{
    // Platforms that draw nowhere a person looks.
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // Checked first, so "offscreen" wins even when DISPLAY is ":0".
    if (platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal")))
        return false;
    // An X display is always "[host]:number"; ssh-add is run with DISPLAY=NONE only to make it use
    // the prompt, and opening that display would abort the program.
    return environment.value(QStringLiteral("DISPLAY")).contains(u':')
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

bool VLDialogPrompter::startWidgets()
{
    if (application)
        return true;
    if (!hasDisplay(environment)) {
        std::cerr << "vantrel-desktop-login: no display to ask the user on\n";
        return false;
    }
    // QApplication keeps a reference to argc, so the caller's argc and argv must outlive this
    // object.
    application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vantrel"));
    return true;
}

std::optional<VLAskPassPrompter::Answer> VLDialogPrompter::askForFields(const QString &message,
                                                                        const QStringList &fields,
                                                                        const QStringList &defaultValues,
                                                                        const QSet<int> &secureFieldIndices)
{
    if (!startWidgets())
        return std::nullopt;
    VLLogInPrompt prompt(message, fields, defaultValues, secureFieldIndices, timeout);
    Answer answer;
    // Sets remember only when the dialog is accepted; on any other outcome the whole answer is
    // discarded.
    auto values = prompt.show(&answer.remember);
    if (!values)
        return std::nullopt;
    answer.values = *values;
    return answer;
}

bool VLDialogPrompter::confirm(const QString &message)
{
    return startWidgets() && VLLogInPrompt::confirm(message, timeout);
}
