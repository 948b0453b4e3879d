#pragma once

#include "CompanionPrograms/VLAskPassPrompter.h"

#include <QProcessEnvironment>

#include <chrono>
#include <memory>

class QApplication;

// Asks the user through the credential prompt's dialogs. The widgets start only when a question
// needs the user, so answers from the keyring work without a display. Without a display the user
// cannot be asked at all: the answer is "nothing" at once rather than a dialog nobody can see.
class VLDialogPrompter : public VLAskPassPrompter {
public:
    VLDialogPrompter(int &argc, char **argv, QProcessEnvironment environment, std::chrono::milliseconds timeout);
    ~VLDialogPrompter() override;

    // Whether the environment names a display the user can see.
    static bool hasDisplay(const QProcessEnvironment &environment);

    std::optional<Answer> askForFields(const QString &message, const QStringList &fields,
                                       const QStringList &defaultValues, const QSet<int> &secureFieldIndices) override;
    bool confirm(const QString &message) override;

private:
    bool startWidgets();

    int &argc;
    char **argv;
    QProcessEnvironment environment;
    std::chrono::milliseconds timeout;
    std::unique_ptr<QApplication> application;
};
