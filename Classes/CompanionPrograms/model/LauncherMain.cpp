// vantrel_cli, linked as "vantrel" into the tools folder: opens a folder in the application from a
// terminal. It hands the folder's link to the Vantrel program beside its own real location, which
// passes it to the running program (or starts it), and does not wait for it.

#include "VLCommandLineLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const VLLauncherOutcome outcome = vl_launcherOutcome(arguments, QDir::currentPath(), QDir::homePath());
    if (!outcome.output.isEmpty()) {
        std::fputs(outcome.output.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }
    if (!outcome.linkURL.isEmpty()) {
        // The application's own path, not a shell: the link is one argument whatever it holds.
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Vantrel"));
        QProcess start;
        start.setProgram(program);
        start.setArguments({outcome.linkURL});
        // The program outlives the terminal: writing its log to a terminal or pipe that has gone
        // would end it (SIGPIPE), so it gets none of the launcher's standard channels.
        start.setStandardInputFile(QProcess::nullDevice());
        start.setStandardOutputFile(QProcess::nullDevice());
        start.setStandardErrorFile(QProcess::nullDevice());
        start.startDetached();
    }
    return outcome.exitStatus;
}
