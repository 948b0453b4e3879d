// A local stand-in for a Vantrel Enterprise server, to sign in from the running program by hand:
// the test suite's fake hosting server on 127.0.0.1, over HTTPS with its self-signed certificate
// (so the certificate-trust sheet shows first), with two accounts. It prints its address and the
// accounts and runs until interrupted. Repositories published to it get a bare repository in a
// temporary folder of their own (removed at the end), so publishing, pushing and pull requests work
// from the program.
//
//   vantrel-test-server [--plain]    --plain: HTTP, on which the program refuses to send a password

#include "FakeHostingServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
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
    FakeHostingServer::User octocat;
    octocat.login = QStringLiteral("octocat");
    octocat.name = QStringLiteral("The Octocat");
    octocat.email = QStringLiteral("octocat@example.com");
    octocat.password = QStringLiteral("vantrel-test");
    octocat.token = QStringLiteral("token-of-octocat");
    server.addUser(octocat);
    FakeHostingServer::User monalisa;
    monalisa.login = QStringLiteral("monalisa");
    monalisa.name = QStringLiteral("Mona Lisa");
    monalisa.email = QStringLiteral("monalisa@example.com");
    monalisa.password = QStringLiteral("vantrel-test");
    monalisa.token = QStringLiteral("token-of-monalisa");
    monalisa.oneTimePassword = QStringLiteral("123456");
    monalisa.oneTimePasswordMedium = QStringLiteral("app");
    server.addUser(monalisa);
    server.addRepository({.owner = QStringLiteral("octocat"), .name = QStringLiteral("hello-world")});
    QTemporaryDir gitRoot;
    if (gitRoot.isValid())
        server.setGitRoot(gitRoot.path());

    std::printf("Vantrel test server: %s%s\n", qPrintable(server.baseURL()),
                plain ? "" : " (self-signed certificate: choose \"Always Trust\" when the program asks)");
    std::printf("In Vantrel: Preferences… (Ctrl+,), Accounts, Vantrel Enterprise, Add Account, the address above.\n");
    std::printf("  octocat  / vantrel-test\n");
    std::printf("  monalisa / vantrel-test, then the two-factor code 123456\n");
    if (gitRoot.isValid())
        std::printf("Published repositories live in %s.\n", qPrintable(gitRoot.path()));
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
