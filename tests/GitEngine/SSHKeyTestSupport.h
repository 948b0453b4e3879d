#pragma once

#include "GitEngine/VLSSHKeyManager.h"

#include "FakeHostingServer.h"
#include "GitLFSTestSupport.h"
#include "TempDir.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// The SSH key manager's world in tests: a scratch home folder, an ssh-agent of the test's own, the
// local test server as the account's service, and stand-ins for ssh and the credential prompt.

// An ssh-agent of the test's own, on a socket in the test's folder, ended with the test.
class TestSSHAgent {
public:
    explicit TestSSHAgent(const QString &socketPath);
    ~TestSSHAgent();
    // "ssh-add -L" as text (empty when the agent has no keys).
    QString publicKeys() const;

private:
    QString socket;
    QProcess agent;
};

// "type data" of a public key file.
QString typeAndData(const QString &publicKeyPath);
QByteArray contentOf(const QString &path);

class SSHKeyTestBase : public ::testing::Test {
protected:
    SSHKeyTestBase();

    TempDir temp;
    const QString home = temp.filePath(QStringLiteral("home"));
    const QString bin = temp.filePath(QStringLiteral("bin"));
    FakeHostingServer hosting;
    // ssh reads its configuration from the account's real home folder, whatever HOME says; the
    // tests' ssh (first on the path) reads the test's own instead, so nothing of the real one is
    // touched.
    ScopedEnvironment environment{{{"HOME", QFile::encodeName(home)},
                                   {"PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH")},
                                   {"SSH_AUTH_SOCK", QFile::encodeName(temp.filePath(QStringLiteral("agent.sock")))}}};
    TestSSHAgent agent{temp.filePath(QStringLiteral("agent.sock"))};

    // The credential prompt's stand-in: answers the passphrase for keys in the test's home, logs
    // every prompt, and runs the extra lines first.
    QString writeAskPass(const QString &passphrase, const QByteArray &before = QByteArray());
    QString askPassLog() const;

    // The real ssh with a configuration of the test's: the port of its server, known hosts of its own.
    void useSSHServerOnPort(int port);
    QString knownHosts() const { return temp.filePath(QStringLiteral("known_hosts")); }
    // A stand-in ssh that answers as a server would.
    void useSSHAnswering(QByteArray standardError, int exitStatus);

    // The key pair of the test server's account.
    QString privateKey() const { return home + QStringLiteral("/.ssh/127.0.0.1_rsa"); }
    QString publicKey() const { return privateKey() + QStringLiteral(".pub"); }
    int keyUploads() const;

    // Makes a pair at the path with ssh-keygen directly, and returns its public key's text.
    QByteArray makePair(const QString &path, const QByteArray &comment);
};
