// The credential prompt program as git and ssh run it: a question in, an answer (or an exit status
// of 1) out.

#include "GitFixture.h"
#include "KeyringCleaning.h"
#include "TempDir.h"
#include "TestHttpServer.h"
#include "VLKeychainItems.h"
#include "VLKeychainServiceNames.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;
};

QProcessEnvironment programEnvironment(const QMap<QString, QString> &extra)
{
    // The keyring session of the test, but no display: nothing may wait for a dialog here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "VANTREL_HOST", "USERNAME", "TOKEN"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QMap<QString, QString> &extra = {})
{
    QProcess process;
    process.setProcessEnvironment(programEnvironment(extra));
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the program did not finish";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errorOutput = process.readAllStandardError();
    return run;
}

const QString program = QStringLiteral(VANTREL_DESKTOP_LOGIN);
const QString testingProgram = QStringLiteral(VANTREL_DESKTOP_LOGIN_TESTING);

class DesktopLoginProgramTest : public ::testing::Test {
protected:
    void SetUp() override { clearProgramKeyringItems(); }
};

}  // namespace

TEST_F(DesktopLoginProgramTest, AnswersOnStandardOutputWithNoLineEnd)
{
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(QStringLiteral("example.com"),
                                                       {QStringLiteral("octocat"), QStringLiteral("token-\u00e9")}));
    ASSERT_TRUE(VLKeychainItems::saveGenericPassword(VLSSHKeyPassphraseServiceNameWithHost(QStringLiteral("example.com")),
                                                     QStringLiteral("octocat"), QStringLiteral("passphrase-1")));
    ASSERT_TRUE(VLKeychainItems::saveGenericPassword(QStringLiteral("ada@example.com/mac"), QString(),
                                                     QStringLiteral("ssh-password")));
    const QMap<QString, QString> withHost{{QStringLiteral("VANTREL_HOST"), QStringLiteral("example.com")}};

    struct Case {
        QString prompt;
        QMap<QString, QString> environment;
        int exitCode;
        QByteArray output;
    };
    const Case cases[] = {
        {QStringLiteral("Username for 'https://example.com': "), {}, 0, "octocat"},
        {QStringLiteral("Password for 'https://octocat@example.com': "), {}, 0, "token-\xc3\xa9"},
        {QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': "), withHost, 0, "passphrase-1"},
        {QStringLiteral("ada@example.com's password: "), {}, 0, "ssh-password"},
        {QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': "), {}, 1, ""},
        {QStringLiteral("Bad passphrase, try again for /home/ada/.ssh/id_rsa: "), withHost, 1, ""},
        {QStringLiteral("Password:"), {}, 1, ""},
        {QStringLiteral("What is your favourite colour?"), {}, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prompt.toStdString());
        const ProgramRun run = runProgram(program, {c.prompt}, c.environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errorOutput.toStdString();
        EXPECT_EQ(run.output, c.output);
        // A secret never reaches standard error, where git and ssh copy it into their messages.
        for (const char *secret : {"token-", "passphrase-1", "ssh-password"})
            EXPECT_FALSE(run.errorOutput.contains(secret)) << run.errorOutput.toStdString();
    }
}

TEST_F(DesktopLoginProgramTest, WithoutADisplayAQuestionForTheUserFailsAtOnce)
{
    const QString hostKey = QStringLiteral(
        "The authenticity of host 'example.com (192.0.2.1)' can't be established.\n"
        "ED25519 key fingerprint is SHA256:Nh5yZ1oJ3o0fU8Qk1dTq2m7f8e1Xz6q0Qy1vQ5c2dSw.\n"
        "Are you sure you want to continue connecting (yes/no/[fingerprint])? ");
    for (const QString &prompt : {hostKey, QStringLiteral("Username for 'https://example.com': "),
                                  QStringLiteral("ada@example.com's password: ")}) {
        SCOPED_TRACE(prompt.toStdString());
        // ssh-add runs the prompt with DISPLAY=NONE.
        const QMap<QString, QString> environments[] = {
            {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}},
            {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
            {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}, {QStringLiteral("DISPLAY"), QStringLiteral("NONE")}},
        };
        for (const auto &environment : environments) {
            const ProgramRun run = runProgram(program, {prompt}, environment);
            EXPECT_EQ(run.exitCode, 1) << run.errorOutput.toStdString();
            EXPECT_TRUE(run.output.isEmpty());
        }
    }
}

TEST_F(DesktopLoginProgramTest, OnlyTheTestBuildAnswersFromTheEnvironment)
{
    const QMap<QString, QString> environment{{QStringLiteral("RUNNING_UNIT_TESTS"), QStringLiteral("1")},
                                             {QStringLiteral("USERNAME"), QStringLiteral("env-user")},
                                             {QStringLiteral("TOKEN"), QStringLiteral("env-token")}};
    const QString question = QStringLiteral("Password for 'https://env-user@example.com': ");

    const ProgramRun shipped = runProgram(program, {question}, environment);
    EXPECT_EQ(shipped.exitCode, 1);
    EXPECT_TRUE(shipped.output.isEmpty());

    const ProgramRun testing = runProgram(testingProgram, {question}, environment);
    EXPECT_EQ(testing.exitCode, 0);
    EXPECT_EQ(testing.output, QByteArray("env-token"));
}

namespace {

// Serves a folder of bare repositories over git's smart HTTP protocol through `git http-backend`,
// behind HTTP basic authentication.
void serveGitOverHttp(TestHttpServer &server, const QString &projectRoot, const QByteArray &user,
                      const QByteArray &password)
{
    const std::string expected = "Basic " + (user + ':' + password).toBase64().toStdString();
    auto handler = [projectRoot, expected](const httplib::Request &request, httplib::Response &response) {
        if (request.get_header_value("Authorization") != expected) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"git\"");
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GIT_PROJECT_ROOT"), projectRoot);
        environment.insert(QStringLiteral("GIT_HTTP_EXPORT_ALL"), QStringLiteral("1"));
        environment.insert(QStringLiteral("REQUEST_METHOD"), QString::fromStdString(request.method));
        environment.insert(QStringLiteral("PATH_INFO"), QString::fromStdString(request.path));
        QStringList query;
        for (const auto &[name, value] : request.params)
            query << QString::fromStdString(name + '=' + value);
        environment.insert(QStringLiteral("QUERY_STRING"), query.join(u'&'));
        environment.insert(QStringLiteral("CONTENT_TYPE"), QString::fromStdString(request.get_header_value("Content-Type")));
        environment.insert(QStringLiteral("HTTP_CONTENT_ENCODING"),
                           QString::fromStdString(request.get_header_value("Content-Encoding")));
        environment.insert(QStringLiteral("GIT_PROTOCOL"), QString::fromStdString(request.get_header_value("Git-Protocol")));
        environment.insert(QStringLiteral("REMOTE_USER"), QStringLiteral("tester"));
        QProcess backend;
        backend.setProcessEnvironment(environment);
        backend.start(QStringLiteral("git"), {QStringLiteral("http-backend")});
        backend.write(request.body.data(), qint64(request.body.size()));
        backend.closeWriteChannel();
        if (!backend.waitForFinished(30000)) {
            response.status = 500;
            return;
        }
        // A CGI answer: header lines, an empty line, the body.
        const QByteArray output = backend.readAllStandardOutput();
        const qsizetype split = output.indexOf("\r\n\r\n");
        if (split < 0) {
            response.status = 500;
            return;
        }
        std::string contentType = "application/octet-stream";
        for (const QByteArray &line : output.left(split).split('\n')) {
            const QByteArray header = line.trimmed();
            const qsizetype colon = header.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = header.left(colon).trimmed().toLower();
            const QByteArray value = header.mid(colon + 1).trimmed();
            if (name == "status")
                response.status = value.left(3).toInt();
            else if (name == "content-type")
                contentType = value.toStdString();
            else
                response.set_header(name.toStdString(), value.toStdString());
        }
        const QByteArray body = output.mid(split + 4);
        response.set_content(body.constData(), size_t(body.size()), contentType);
    };
    server.route(QStringLiteral("GET"), QStringLiteral(".*"), handler);
    server.route(QStringLiteral("POST"), QStringLiteral(".*"), handler);
}

}  // namespace

TEST_F(DesktopLoginProgramTest, GitFetchesOverHttpWithTheAccountsTokenThroughTheProgram)
{
    TempDir temp;
    const GitFixture remote = GitFixture::init(temp.filePath(QStringLiteral("served/project.git")), true);
    const GitFixture work = GitFixture::clone(remote.path(), temp.filePath(QStringLiteral("work")));
    const QString tip = work.commit(QStringLiteral("First"), {{QStringLiteral("README"), "hello\n"}});
    work.git({QStringLiteral("push"), QStringLiteral("origin"), QStringLiteral("main")});

    TestHttpServer server;
    serveGitOverHttp(server, temp.filePath(QStringLiteral("served")), "octocat", "token-1");
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(QStringLiteral("127.0.0.1"),
                                                       {QStringLiteral("octocat"), QStringLiteral("token-1")}));

    QProcess git;
    QProcessEnvironment environment;
    for (const QString &entry : GitFixture::environment())
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("GIT_ASKPASS"), program);
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    git.setProcessEnvironment(environment);
    git.start(QStringLiteral("git"), {QStringLiteral("clone"), QStringLiteral("--"),
                                      server.baseUrl() + QStringLiteral("/project.git"), temp.filePath(QStringLiteral("clone"))});
    ASSERT_TRUE(git.waitForFinished(60000));
    ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    EXPECT_EQ(GitFixture(temp.filePath(QStringLiteral("clone"))).head(), tip);

    // Without the account's token the same clone is refused.
    ASSERT_TRUE(VLKeychainItems::removeCredential(QStringLiteral("127.0.0.1"), QStringLiteral("octocat")));
    git.start(QStringLiteral("git"), {QStringLiteral("clone"), QStringLiteral("--"),
                                      server.baseUrl() + QStringLiteral("/project.git"), temp.filePath(QStringLiteral("refused"))});
    ASSERT_TRUE(git.waitForFinished(60000));
    EXPECT_NE(git.exitCode(), 0);
}
