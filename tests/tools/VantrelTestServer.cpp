// A local stand-in for a Vantrel Enterprise server, to sign in from the running program by hand:
// the test suite's fake hosting server on 127.0.0.1, over HTTPS with its self-signed certificate
// (the program asks whether to trust it when you sign in), with a few accounts in one
// organization, repositories with issues and a fork. It prints its address and the accounts and
// runs until interrupted.
//
// Its repositories live as bare repositories in a temporary folder of their own (removed at the
// end), so cloning (with git, from that folder), publishing, pushing and pull requests work:
// - octocat/hello-world: a README and open issues, for "#" completion in a commit message;
// - monalisa/spoon-knife, with the branch "test-branch", and its fork octocat/spoon-knife, with a
//   branch of its own ("octocat-notes"): clone the fork, check out "monalisa/test-branch" and copy it.
// The organization's members (and the signed-in account) are what "@" completes.
//
//   vantrel-test-server [--plain]    --plain: HTTP, to which the program refuses to sign in

#include "TestServerWorld.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const bool plain = application.arguments().contains(QStringLiteral("--plain"));

    FakeHostingServer server(plain ? FakeHostingServer::Transport::Plain : FakeHostingServer::Transport::SelfSignedTLS);
    QTemporaryDir gitRoot;
    QTemporaryDir scratch;
    QString failure = QStringLiteral("no temporary folder could be made");
    const bool gitData = gitRoot.isValid() && scratch.isValid()
        && TestServerWorld::populate(server, gitRoot.path(), scratch.path(), &failure);

    std::printf("Vantrel test server: %s%s\n", qPrintable(server.baseURL()),
                plain ? "" : " (self-signed certificate: choose \"Always Trust\" when the program asks)");
    std::printf("In Vantrel: Preferences… (Ctrl+,), Accounts, Vantrel Enterprise, Add Account, the address above.\n");
    std::printf("  octocat  / vantrel-test\n");
    std::printf("  monalisa / vantrel-test, then the two-factor code 123456\n");
    std::printf("Organization vantrel-test: octocat, monalisa, hubot, jane-doe (\"@\" completes them).\n");
    if (gitData) {
        std::printf("Repositories (clone them with git from the folder below, then File > Add Local Repository…):\n");
        std::printf("  octocat/hello-world   issues #1-#4 (\"#\" completes them)\n");
        std::printf("  monalisa/spoon-knife  branches main, test-branch\n");
        std::printf("  octocat/spoon-knife   fork of monalisa/spoon-knife; branches main, octocat-notes\n");
        std::printf("They, and those you publish, live in %s (git clone file://%s/octocat/hello-world.git).\n",
                    qPrintable(gitRoot.path()), qPrintable(gitRoot.path()));
    } else {
        std::printf("The repositories' git data could not be made: %s\n", qPrintable(failure));
    }
    std::printf("Stop with Ctrl+C.\n");
    std::fflush(stdout);

    if (pipe(signalPipe) != 0)
        return 1;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    return application.exec();
}
