// vantrel-desktop-login: the program git and ssh run (GIT_ASKPASS, SSH_ASKPASS) when they need a
// user name, a password, a key passphrase or a yes/no answer. The question is the only argument;
// the answer goes to standard output with no line end and exit status 0. No answer: nothing on
// standard output and exit status 1. Diagnostics go to standard error and never carry a secret.

#include "CompanionPrograms/VLAskPass.h"
#include "VLDialogPrompter.h"
#include "VLLogInPrompt.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    VLAskPassKeychainAssistant::Options options;
    options.environment = environment;
#ifdef VANTREL_ASKPASS_ENVIRONMENT_CREDENTIALS
    options.environmentCredentials = true;
#endif
    VLAskPassKeychainAssistant assistant(options);
    VLDialogPrompter prompter(argc, argv, environment, VLLogInPrompt::defaultTimeout);
    VLAskPass askPass(&assistant, &prompter, environment);

    const std::optional<QString> answer = askPass.responseForArguments(arguments);
    if (!answer)
        return 1;
    const QByteArray bytes = answer->toUtf8();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
        || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
