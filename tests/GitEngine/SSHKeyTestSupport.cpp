#include "SSHKeyTestSupport.h"

#include "GitRunSupport.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

TestSSHAgent::TestSSHAgent(const QString &socketPath) : socket(socketPath)
{
    agent.start(QStringLiteral("/usr/bin/ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socket});
    EXPECT_TRUE(waitUntil([this] { return QFileInfo::exists(socket); })) << "ssh-agent did not start";
}

TestSSHAgent::~TestSSHAgent()
{
    agent.terminate();
    agent.waitForFinished(5000);
}

QString TestSSHAgent::publicKeys() const
{
    QProcess sshAdd;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("SSH_AUTH_SOCK"), socket);
    sshAdd.setProcessEnvironment(environment);
    sshAdd.start(QStringLiteral("/usr/bin/ssh-add"), {QStringLiteral("-L")});
    sshAdd.waitForFinished(10000);
    return sshAdd.exitCode() == 0 ? QString::fromUtf8(sshAdd.readAllStandardOutput()) : QString();
}

QString typeAndData(const QString &publicKeyPath)
{
    QFile file(publicKeyPath);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << publicKeyPath.toStdString();
    return QString::fromUtf8(file.readAll()).trimmed().section(u' ', 0, 1);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

SSHKeyTestBase::SSHKeyTestBase()
{
    QDir().mkpath(home);
    QDir().mkpath(bin);
}

QString SSHKeyTestBase::writeAskPass(const QString &passphrase, const QByteArray &before)
{
    const QByteArray log = QFile::encodeName(temp.filePath(QStringLiteral("askpass.log")));
    QByteArray quoted = passphrase.toUtf8();
    quoted.replace("'", "'\\''");
    return writeScript(temp.filePath(QStringLiteral("askpass")),
                       "echo \"$1\" >> '" + log + "'\n" + before + "case \"$1\" in *'" + QFile::encodeName(home)
                           + "'*) printf '%s' '" + quoted + "' ;; *) exit 1 ;; esac\n");
}

QString SSHKeyTestBase::askPassLog() const
{
    return QString::fromUtf8(contentOf(temp.filePath(QStringLiteral("askpass.log"))));
}

void SSHKeyTestBase::useSSHServerOnPort(int port)
{
    const QString config = temp.filePath(QStringLiteral("ssh_config"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("Host *\n  Port %1\n  UserKnownHostsFile %2\n  GlobalKnownHostsFile /dev/null\n")
                   .arg(port)
                   .arg(knownHosts())
                   .toUtf8());
    file.close();
    writeScript(QDir(bin).filePath(QStringLiteral("ssh")),
                "exec /usr/bin/ssh -F '" + QFile::encodeName(config) + "' \"$@\"\n");
}

void SSHKeyTestBase::useSSHAnswering(QByteArray standardError, int exitStatus)
{
    standardError.replace("'", "'\\''");
    writeScript(QDir(bin).filePath(QStringLiteral("ssh")),
                "printf '%s\\n' '" + standardError + "' >&2\nexit " + QByteArray::number(exitStatus) + "\n");
}

int SSHKeyTestBase::keyUploads() const
{
    int count = 0;
    for (const auto &request : hosting.requests())
        count +=
            request.method == QStringLiteral("POST") && request.path.endsWith(QStringLiteral("/user/keys")) ? 1 : 0;
    return count;
}

QByteArray SSHKeyTestBase::makePair(const QString &path, const QByteArray &comment)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess keygen;
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                 {QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-q"), QStringLiteral("-N"),
                  QString(), QStringLiteral("-C"), QString::fromUtf8(comment), QStringLiteral("-f"), path});
    EXPECT_TRUE(keygen.waitForFinished(20000) && keygen.exitCode() == 0);
    return contentOf(path + QStringLiteral(".pub"));
}
