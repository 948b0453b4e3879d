// The credential prompt program as git and ssh run it: a question in, an answer (or an exit status
// of 1) out.

#include "FakeHostingServer.h"
#include "GitFixture.h"
#include "KeyringCleaning.h"
#include "TempDir.h"
#include "TestHttpServer.h"
#include "Keychain/VLKeychainItems.h"
#include "Keychain/VLKeychainServiceNames.h"
#include "Waiting.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

// Starts out as a failure: exitCode stays -1 when the program is killed at the time limit, cannot
// be started or crashes, so it never equals the 0 or 1 that the tests expect.
struct ProgramRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;
};

// Works in layers: the environment of the test process, minus the names that could change an
// answer, plus the platform, then the caller's entries. The caller comes last so that a case can
// put back a removed name, such as VANTREL_HOST or DISPLAY=NONE, or replace QT_QPA_PLATFORM.
QProcessEnvironment programEnvironment(const QMap<QString, QString> &extra)
{
    // The keyring session of the test, but no display: nothing may wait for a dialog here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Values left over from the developer's session would change results: a display lets a dialog
    // open, and a VANTREL_HOST would give a host to the passphrase case that expects none.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "VANTREL_HOST", "USERNAME", "TOKEN"})
        environment.remove(QString::fromLatin1(name));
    // xcb is Qt's X11 platform and needs a display to connect to, so with DISPLAY removed no
    // window can open, whatever platform the session itself had chosen.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

// Blocks until the program ends. The arguments go over as a list without a shell, so a prompt with
// quotes, spaces or line breaks arrives as one argument, exactly as git and ssh pass it.
ProgramRun runProgram(const QString &program, const QStringList &arguments, const QMap<QString, QString> &extra = {})
{
    QProcess process;
    process.setProcessEnvironment(programEnvironment(extra));
    process.start(program, arguments);
    ProgramRun run;
    // False after 20 seconds, and also when the program could not be started. The second wait
    // collects the killed process before its QProcess is destroyed. ADD_FAILURE is used because
    // the fatal ASSERT macros only compile in functions that return void.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the program did not finish";
        return run;
    }
    // exitCode() means something only after a normal exit. Mapping a crash to -1 keeps it from
    // passing for the status 1 that the refusal cases expect.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errorOutput = process.readAllStandardError();
    return run;
}

// git runs the program under its own name, ssh and ssh-add under its ssh name.
const QString program = QStringLiteral(VANTREL_DESKTOP_LOGIN);
const QString sshProgram = QStringLiteral(VANTREL_DESKTOP_LOGIN_SSH);
const QString testingProgram = QStringLiteral(VANTREL_DESKTOP_LOGIN_TESTING);

// Keyring items outlive the process that saved them, so each test starts by clearing them; an item
// left by an earlier test could answer a question that is expected to fail.
class DesktopLoginProgramTest : public ::testing::Test {
protected:
    void SetUp() override { clearProgramKeyringItems(); }
};

}  // namespace

// Stores one item of each kind, then asks for each in the wording of git or ssh. Output is
// compared byte for byte, so a line end after the answer would fail the case.
TEST_F(DesktopLoginProgramTest, AnswersOnStandardOutputWithNoLineEnd)
{
    // The accented letter checks the encoding on the way out: U+00E9 is saved as one character and
    // must be printed as the two UTF-8 bytes C3 A9.
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(QStringLiteral("example.com"),
                                                       {QStringLiteral("octocat"), QStringLiteral("token-\u00e9")}));
    ASSERT_TRUE(
        VLKeychainItems::saveGenericPassword(VLSSHKeyPassphraseServiceNameWithHost(QStringLiteral("example.com")),
                                             QStringLiteral("octocat"), QStringLiteral("passphrase-1")));
    ASSERT_TRUE(VLKeychainItems::saveGenericPassword(QStringLiteral("ada@example.com/mac"), QString(),
                                                     QStringLiteral("ssh-password")));
    // A key passphrase question names only the key file, so the host has to come from
    // VANTREL_HOST. The same question is asked again below without it and must fail.
    const QMap<QString, QString> withHost{{QStringLiteral("VANTREL_HOST"), QStringLiteral("example.com")}};

    struct Case {
        QString program;
        QString prompt;
        QMap<QString, QString> environment;
        int exitCode;
        QByteArray output;
    };
    // The last four must fail although items are stored. "Bad passphrase, try again" follows a
    // rejected answer, so giving the stored passphrase again would only repeat the mistake;
    // "Password:" names neither user nor host; the last is not a question of git or ssh.
    const Case cases[] = {
        {program, QStringLiteral("Username for 'https://example.com': "), {}, 0, "octocat"},
        {program, QStringLiteral("Password for 'https://octocat@example.com': "), {}, 0, "token-\xc3\xa9"},
        {sshProgram, QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': "), withHost, 0, "passphrase-1"},
        {sshProgram, QStringLiteral("ada@example.com's password: "), {}, 0, "ssh-password"},
        {sshProgram, QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': "), {}, 1, ""},
        {sshProgram, QStringLiteral("Bad passphrase, try again for /home/ada/.ssh/id_rsa: "), withHost, 1, ""},
        {sshProgram, QStringLiteral("Password:"), {}, 1, ""},
        {program, QStringLiteral("What is your favourite colour?"), {}, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prompt.toStdString());
        const ProgramRun run = runProgram(c.program, {c.prompt}, c.environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errorOutput.toStdString();
        EXPECT_EQ(run.output, c.output);
        // A secret never reaches standard error, where git and ssh copy it into their messages.
        for (const char *secret : {"token-", "passphrase-1", "ssh-password"})
            EXPECT_FALSE(run.errorOutput.contains(secret)) << run.errorOutput.toStdString();
    }
}

// The keyring is empty here, so each question could only be settled by a person. With no display
// the program has to exit with 1 rather than wait; a hang shows up as the time limit in
// runProgram.
TEST_F(DesktopLoginProgramTest, WithoutADisplayAQuestionForTheUserFailsAtOnce)
{
    const QString hostKey =
        QStringLiteral("The authenticity of host 'example.com (192.0.2.1)' can't be established.\n"
                       "ED25519 key fingerprint is SHA256:Nh5yZ1oJ3o0fU8Qk1dTq2m7f8e1Xz6q0Qy1vQ5c2dSw.\n"
                       "Are you sure you want to continue connecting (yes/no/[fingerprint])? ");
    for (const QString &prompt : {hostKey, QStringLiteral("Username for 'https://example.com': "),
                                  QStringLiteral("ada@example.com's password: ")}) {
        SCOPED_TRACE(prompt.toStdString());
        // ssh-add runs the prompt with DISPLAY=NONE.
        const QMap<QString, QString> environments[] = {
            {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}},
            {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
            {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
             {QStringLiteral("DISPLAY"), QStringLiteral("NONE")}},
        };
        // The offscreen platform is the subtle one: Qt starts without any display there, so a
        // dialog could open where nobody sees it and wait forever. That must be refused as well as
        // the platforms that cannot connect.
        for (const auto &environment : environments) {
            // Each question goes to the name its real asker uses: the one starting with "Username"
            // to git's, the other two to ssh's. Under the wrong name it would be refused for that
            // reason and prove nothing about the display.
            const ProgramRun run =
                runProgram(prompt.startsWith(QLatin1String("Username")) ? program : sshProgram, {prompt}, environment);
            EXPECT_EQ(run.exitCode, 1) << run.errorOutput.toStdString();
            EXPECT_TRUE(run.output.isEmpty());
        }
    }
}

// Gives both builds the same question and variables with an empty keyring, so the environment is
// the only possible source of an answer and the build is the only difference.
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
    // Captures copies, because the server calls the handler for later requests, when this function
    // has returned and its arguments may be gone.
    auto handler = [projectRoot, expected](const httplib::Request &request, httplib::Response &response) {
        // git's first request carries no password; it runs the credential program only after a 401
        // with a challenge. This refusal is therefore what sets off the prompt under test.
        if (request.get_header_value("Authorization") != expected) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"git\"");
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GIT_PROJECT_ROOT"), projectRoot);
        // Without this, http-backend serves only repositories that contain a git-daemon-export-ok
        // file.
        environment.insert(QStringLiteral("GIT_HTTP_EXPORT_ALL"), QStringLiteral("1"));
        // http-backend is a CGI program and learns about the request from variables. PATH_INFO is
        // joined to GIT_PROJECT_ROOT, so "/project.git/info/refs" reaches project.git in the
        // served folder.
        environment.insert(QStringLiteral("REQUEST_METHOD"), QString::fromStdString(request.method));
        environment.insert(QStringLiteral("PATH_INFO"), QString::fromStdString(request.path));
        QStringList query;
        // httplib has already split the query into pairs, so it is put together again, for example
        // as "service=git-upload-pack".
        for (const auto &[name, value] : request.params)
            query << QString::fromStdString(name + '=' + value);
        environment.insert(QStringLiteral("QUERY_STRING"), query.join(u'&'));
        environment.insert(QStringLiteral("CONTENT_TYPE"),
                           QString::fromStdString(request.get_header_value("Content-Type")));
        // git may compress a larger request body with gzip, and the backend unpacks it only when
        // this variable says so.
        environment.insert(QStringLiteral("HTTP_CONTENT_ENCODING"),
                           QString::fromStdString(request.get_header_value("Content-Encoding")));
        // Hands on the protocol version the client asked for, so that backend and client speak the
        // same one.
        environment.insert(QStringLiteral("GIT_PROTOCOL"),
                           QString::fromStdString(request.get_header_value("Git-Protocol")));
        // http-backend takes a REMOTE_USER as the sign that the web server has authenticated the
        // client, which the check above has done.
        environment.insert(QStringLiteral("REMOTE_USER"), QStringLiteral("tester"));
        QProcess backend;
        backend.setProcessEnvironment(environment);
        backend.start(QStringLiteral("git"), {QStringLiteral("http-backend")});
        // The length is passed because the body is binary and may hold zero bytes. No
        // CONTENT_LENGTH is set here, so closing the channel is what tells the backend that the
        // input is complete.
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
        // Held apart from the other headers because set_content takes the type together with the
        // body. This value stands when the backend names none.
        std::string contentType = "application/octet-stream";
        // The header lines end in CRLF: splitting at the line feed leaves a carriage return, which
        // trimmed() takes off.
        for (const QByteArray &line : output.left(split).split('\n')) {
            const QByteArray header = line.trimmed();
            const qsizetype colon = header.indexOf(':');
            if (colon < 0)
                continue;
            // Header names are compared in lower case since HTTP ignores their case. A CGI program
            // reports its status as a header, so "404 Not Found" becomes status 404 and is not
            // sent on as a header.
            const QByteArray name = header.left(colon).trimmed().toLower();
            const QByteArray value = header.mid(colon + 1).trimmed();
            if (name == "status")
                response.status = value.left(3).toInt();
            else if (name == "content-type")
                contentType = value.toStdString();
            else
                response.set_header(name.toStdString(), value.toStdString());
        }
        // Skips the four bytes of the empty line; the rest is binary and is passed on with its
        // length.
        const QByteArray body = output.mid(split + 4);
        response.set_content(body.constData(), size_t(body.size()), contentType);
    };
    // One handler serves all paths: a clone lists the refs with GET and fetches the objects with
    // POST.
    server.route(QStringLiteral("GET"), QStringLiteral(".*"), handler);
    server.route(QStringLiteral("POST"), QStringLiteral(".*"), handler);
}

}  // namespace

// A stored secret goes out only for the exact question of the program that asks it: nothing for a
// question another program (or an ssh server) could have written, and nothing for a remote of
// another scheme or port.
TEST_F(DesktopLoginProgramTest, AnswersNothingButTheExactQuestionsOfWhoAsks)
{
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(QStringLiteral("real.host"),
                                                       {QStringLiteral("octocat"), QStringLiteral("token-1")}));
    // What an earlier version kept for a pair typed for https://real.host.
    ASSERT_TRUE(VLKeychainItems::saveGenericPassword(QStringLiteral("real.host/mac"), QStringLiteral("ada"),
                                                     QStringLiteral("typed-password")));
    ASSERT_TRUE(VLKeychainItems::saveGenericPassword(VLSSHKeyPassphraseServiceNameWithHost(QStringLiteral("real.host")),
                                                     QStringLiteral("octocat"), QStringLiteral("passphrase-1")));
    // Set for every run, so a passphrase question does have a host to look up; its refusal must
    // come from the wording or the asker's name, not from a missing host.
    const QMap<QString, QString> withHost{{QStringLiteral("VANTREL_HOST"), QStringLiteral("real.host")}};

    const std::pair<QString, QStringList> runs[] = {
        // An ssh server's questions, which ssh shows after "(user@host) ".
        {sshProgram, {QStringLiteral("(git@evil.example) Password for 'https://real.host': ")}},
        {sshProgram, {QStringLiteral("(git@evil.example) Username for 'https://real.host': ")}},
        {sshProgram, {QStringLiteral("(git@evil.example) Enter passphrase for key '/home/ada/.ssh/id_rsa': ")}},
        // Not as ssh asks: ssh names the user.
        {sshProgram, {QStringLiteral("real.host's password: ")}},
        // git's questions through ssh's name, ssh's through git's.
        {sshProgram, {QStringLiteral("Password for 'https://octocat@real.host': ")}},
        {program, {QStringLiteral("Enter passphrase for key '/home/ada/.ssh/id_rsa': ")}},
        {program, {QStringLiteral("octocat@real.host's password: ")}},
        // Remotes of another scheme or port than the stored credentials'.
        {program, {QStringLiteral("Password for 'http://octocat@real.host': ")}},
        {program, {QStringLiteral("Username for 'http://real.host:8080': ")}},
        {program, {QStringLiteral("Password for 'https://octocat@real.host:8443': ")}},
        // Not exactly git's question.
        {program, {QStringLiteral("Password for 'https://evil.example/@real.host': ")}},
        {program, {QStringLiteral("Password for 'https://octocat@real.host': and more")}},
        {program, {QStringLiteral("Password for 'https://octocat@real.host'")}},
        // No question at all.
        {program, {}},
        {sshProgram, {}},
    };
    for (const auto &[asker, arguments] : runs) {
        SCOPED_TRACE((QFileInfo(asker).fileName() + u' ' + arguments.join(u' ')).toStdString());
        const ProgramRun run = runProgram(asker, arguments, withHost);
        EXPECT_EQ(run.exitCode, 1) << run.errorOutput.toStdString();
        EXPECT_EQ(run.output, QByteArray());
    }
}

namespace {

// Starts from an empty environment, not the session's, and takes what the fixture lists, so that
// personal git settings in variables stay out. The program inherits all this from git.
QProcessEnvironment gitEnvironment()
{
    QProcessEnvironment environment;
    // Cuts at the first "=" only, so a value that itself contains one stays whole: "A=b=c" gives
    // the name A and the value "b=c".
    for (const QString &entry : GitFixture::environment())
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SSH_ASKPASS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("GIT_ASKPASS"), program);
    // When the credential program fails, git would next ask on the terminal and the clone would
    // hang. With 0 it gives up, which is the failure the refused cases look for.
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    // The test server's certificate, for the HTTPS remotes.
    environment.insert(QStringLiteral("GIT_SSL_CAINFO"), FakeHostingServer::certificatePath());
    return environment;
}

// Whether any request carried the password in its basic authorization, whatever the user name.
bool receivedPassword(const TestHttpServer &server, const QByteArray &password)
{
    for (const auto &request : server.requests()) {
        const QString authorization = request.headers.value(QStringLiteral("authorization"));
        if (!authorization.startsWith(QLatin1String("Basic ")))
            continue;
        // Skips the six characters of "Basic " and decodes the "user:password" pair.
        const QByteArray pair = QByteArray::fromBase64(authorization.mid(6).toLatin1());
        // Cuts at the first colon, since a user name in basic authentication cannot hold one while
        // a password can: "alice:token-1" gives "token-1". Without a colon indexOf gives -1 and
        // the whole text is compared.
        if (pair.mid(pair.indexOf(':') + 1) == password)
            return true;
    }
    return false;
}

}  // namespace

// git clones through the program from a server that wants the account's token, once over clear
// text and once over HTTPS on another port: only HTTPS on the port the account was stored for gets
// it; an item of the earlier layout, kept by host alone, goes to neither.
TEST_F(DesktopLoginProgramTest, GitGetsTheAccountsTokenOnlyOverHTTPSOnTheAccountsPort)
{
    TempDir temp;
    const GitFixture remote = GitFixture::init(temp.filePath(QStringLiteral("served/project.git")), true);
    const GitFixture work = GitFixture::clone(remote.path(), temp.filePath(QStringLiteral("work")));
    // The served repository gets its only commit through a working clone. The tip is kept to check
    // that the successful clone really received it.
    const QString tip = work.commit(QStringLiteral("First"), {{QStringLiteral("README"), "hello\n"}});
    work.git({QStringLiteral("push"), QStringLiteral("origin"), QStringLiteral("main")});

    TestHttpServer clearText;
    TestHttpServer tls(
        TestHttpServer::TlsIdentity{FakeHostingServer::certificatePath(), FakeHostingServer::privateKeyPath()});
    for (TestHttpServer *server : {&clearText, &tls})
        serveGitOverHttp(*server, temp.filePath(QStringLiteral("served")), "octocat", "token-1");
    // With a user in the URL git asks only for the password. A token given by mistake would go out
    // as alice's, which the server would reject, so the test looks for the password in the
    // requests and does not rely on the clone failing.
    const QString clearTextURL = QStringLiteral("http://alice@127.0.0.1:%1/project.git").arg(clearText.port());
    const QString tlsURL = tls.baseUrl() + QStringLiteral("/project.git");

    struct Case {
        const char *what;
        int accountPort;  // 443: the item as earlier versions wrote it, by host alone
        QString remote;
        bool answered;
    };
    // The clear text server's port doubles as an HTTPS port that is not the TLS server's. Only the
    // last case matches in both scheme and port.
    const Case cases[] = {
        {"an item of the earlier layout, clear text", 443, clearTextURL, false},
        {"an item of the earlier layout, another HTTPS port", 443, tlsURL, false},
        {"the account's port, clear text", clearText.port(), clearTextURL, false},
        {"another HTTPS port", clearText.port(), tlsURL, false},
        {"HTTPS on the account's port", tls.port(), tlsURL, true},
    };
    int clones = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp clears only once per test, while each case stores the same host under its own
        // port. An item left by the case before could answer this one.
        clearProgramKeyringItems();
        ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(QStringLiteral("127.0.0.1"),
                                                           {QStringLiteral("octocat"), QStringLiteral("token-1")},
                                                           nullptr, c.accountPort));
        // Forgets the requests of the earlier cases, so that the password checks below judge this
        // clone alone.
        clearText.clearRequests();
        tls.clearRequests();

        QProcess git;
        git.setProcessEnvironment(gitEnvironment());
        // git refuses to clone into a folder that already has content, so each case gets its own:
        // clone-1, clone-2 and so on.
        const QString destination = temp.filePath(QStringLiteral("clone-%1").arg(++clones));
        git.start(QStringLiteral("git"), {QStringLiteral("clone"), QStringLiteral("--"), c.remote, destination});
        ASSERT_TRUE(git.waitForFinished(60000));
        EXPECT_EQ(git.exitCode() == 0, c.answered) << git.readAllStandardError().toStdString();
        // Holds for every case, whatever c.answered says, while the TLS server must see the token
        // exactly when the program was meant to answer.
        EXPECT_FALSE(receivedPassword(clearText, "token-1")) << "the token went out in clear text";
        EXPECT_EQ(receivedPassword(tls, "token-1"), c.answered);
        if (c.answered) {
            EXPECT_EQ(GitFixture(destination).head(), tip);
        }
    }
}

// ssh-add, run as the SSH key set-up runs it, loads the account's key with the passphrase the program
// answers under its ssh name; under git's name the same question goes unanswered.
TEST_F(DesktopLoginProgramTest, SshAddGetsTheAccountsPassphraseOnlyThroughTheSSHName)
{
    TempDir temp;
    const QString key = temp.filePath(QStringLiteral("id_ed25519"));
    QProcess keygen;
    // -N gives the passphrase on the command line, so ssh-keygen asks nothing. It is the same one
    // saved in the keyring below, which is why the right answer opens the key.
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                  QStringLiteral("passphrase-1"), QStringLiteral("-C"), QStringLiteral("test"), QStringLiteral("-f"),
                  key});
    ASSERT_TRUE(keygen.waitForFinished(20000) && keygen.exitCode() == 0) << "ssh-keygen failed";
    ASSERT_TRUE(
        VLKeychainItems::saveGenericPassword(VLSSHKeyPassphraseServiceNameWithHost(QStringLiteral("example.com")),
                                             QStringLiteral("octocat"), QStringLiteral("passphrase-1")));

    const QString socket = temp.filePath(QStringLiteral("agent.sock"));
    QProcess agent;
    // -D keeps the agent in the foreground, so this QProcess is the agent itself and can end it
    // later; otherwise it would move to the background. -a fixes the socket path that ssh-add is
    // given.
    agent.start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socket});
    // The agent does not exit while it serves, so there is no end to wait for; the socket
    // appearing is the sign that it can be reached.
    ASSERT_TRUE(waitUntil([&socket] { return QFile::exists(socket); })) << "ssh-agent did not start";

    // Runs ssh-add against the test's own agent and returns its exit status. The variables are
    // inserted after programEnvironment, which removes DISPLAY and VANTREL_HOST.
    auto sshAdd = [&](const QStringList &arguments, const QString &askPass) {
        QProcess process;
        QProcessEnvironment environment = programEnvironment({});
        environment.insert(QStringLiteral("SSH_AUTH_SOCK"), socket);
        environment.insert(QStringLiteral("SSH_ASKPASS"), askPass);
        // Makes ssh-add ask through the given program even when the test runs in a terminal, where
        // it would otherwise ask there.
        environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral("NONE"));
        environment.insert(QStringLiteral("VANTREL_HOST"), QStringLiteral("example.com"));
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral("ssh-add"), arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        return process.exitCode();
    };
    // The order matters: the refused attempt has to come while the agent is still empty. "ssh-add
    // -l" exits with a nonzero status when the agent holds no key, which confirms that nothing was
    // loaded before the ssh name gets its turn.
    EXPECT_NE(sshAdd({key}, program), 0);
    EXPECT_NE(sshAdd({QStringLiteral("-l")}, program), 0) << "the agent has no key";
    EXPECT_EQ(sshAdd({key}, sshProgram), 0);
    EXPECT_EQ(sshAdd({QStringLiteral("-l")}, sshProgram), 0) << "the agent holds the key";

    // A foreground agent runs until it is told to stop. The wait lets it end before its QProcess
    // and the temporary folder with the socket go away.
    agent.terminate();
    agent.waitForFinished(5000);
}
