/*
 * Drives the SSH key manager through login tests, key generation, loading into an agent and
 * posting to a hosting service. The fixture joins a manager to a fake server's client, a scripted
 * credential prompt and an SSH port where nothing listens, so by default the login test fails and
 * the manager goes on to its keys. Tests then swap single parts, such as a scripted ssh or
 * ssh-keygen, a real SSH server or a clock moved by hand. Results are read from the key files, the
 * agent, the server's list and the logs, not just from the signals.
 */
#include "Accounts/VLClientSSHKeyUploader.h"
#include "GitEngine/VLSSHKeyManager.h"
#include "GitEngine/VLTask.h"

#include "GitEngineTestSupport.h"
#include "GitRunSupport.h"
#include "SSHKeyTestSupport.h"
#include "StandardErrorCapture.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// The spaces and single quotes would break careless quoting in a script or command. The word
// "horse" is what later checks search for in logs, records and errors.
const QString passphrase = QStringLiteral("correct horse 'battery' staple");

// A port on 127.0.0.1 that was free a moment ago.
int freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The socket closes when the function returns, which frees the
    // port for the server to be started, though another program could take it in between.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class SSHKeyManagerTest : public SSHKeyTestBase {
protected:
    VLClientPtr client;
    VLSSHKeyManagerPtr manager;

    void SetUp() override
    {
        FakeHostingServer::User octo;
        octo.login = QStringLiteral("octo");
        octo.token = QStringLiteral("token-of-octo");
        hosting.addUser(octo);
        const APIServer server = APIServer::serverWithBaseURL(QUrl(hosting.baseURL()));
        client = APIClient::authenticatedClient<VLClient>(APIUser::userWithRawLogin(QStringLiteral("octo"), server),
                                                          QStringLiteral("token-of-octo"));
        // The manager gets its client through the uploader, and with it the server and login that
        // show up in key names and comments.
        manager = VLSSHKeyManager::create(VLClientSSHKeyUploader::create(client), passphrase);
        manager->setAskPassPath(writeAskPass(passphrase));
        // ssh to the host of the test's service: nothing listens there.
        useSSHServerOnPort(QUrl(hosting.refusedBaseURL()).port());
    }
};

}  // namespace

TEST_F(SSHKeyManagerTest, NamesItsKeyPairAfterTheServer)
{
    // The key pair of the local test server has a name of its own, while the public service below
    // uses plain "vantrel_rsa", so accounts on different servers do not share a file.
    EXPECT_EQ(manager->defaultPrivateKeyPath(), privateKey());
    const auto dotCom = VLSSHKeyManager::create(
        VLClientSSHKeyUploader::create(APIClient::authenticatedClient<VLClient>(
            APIUser::userWithRawLogin(QStringLiteral("octo"), APIServer::dotComServer()), QStringLiteral("token"))),
        passphrase);
    EXPECT_EQ(dotCom->defaultPrivateKeyPath(), home + QStringLiteral("/.ssh/vantrel_rsa"));
    EXPECT_EQ(dotCom->defaultPublicKeyPath(), home + QStringLiteral("/.ssh/vantrel_rsa.pub"));
}

TEST_F(SSHKeyManagerTest, MakesLoadsAndPostsANewKeyOnceAndNotAgainWhenTheServiceListsIt)
{
    // ssh-keygen as the program runs it, with its command line and environment written down.
    const QString keygenRecord = temp.filePath(QStringLiteral("keygen.record"));
    // The wrapper writes its arguments one per line, then its environment, and then becomes the
    // real ssh-keygen. The key is thus really made, while the record shows what was passed.
    writeScript(QDir(bin).filePath(QStringLiteral("ssh-keygen")),
                "{ printf '%s\\n' \"$@\"; env; } > '" + QFile::encodeName(keygenRecord)
                    + "'\nexec /usr/bin/ssh-keygen \"$@\"\n");
    StandardErrorCapture log;

    EXPECT_EQ(valuesOf(manager->ensurePublicKeysAreSetUp()).size(), 1u);
    log.restore();
    const QString logged = log.text();

    ASSERT_TRUE(manager->defaultKeyExists());
    // Other users must not be able to read the folder, so neither the group nor the others bit may
    // be set.
    EXPECT_FALSE(
        QFileInfo(home + QStringLiteral("/.ssh")).permissions().testAnyFlags(QFile::ReadGroup | QFile::ReadOther))
        << "a new ~/.ssh is the owner's alone";
    const QString key = typeAndData(publicKey());
    EXPECT_TRUE(agent.publicKeys().contains(key)) << "the new key is in the agent";
    // The prompt's log names the key it was asked about, which shows that the passphrase reached
    // ssh-add through the prompt.
    EXPECT_TRUE(askPassLog().contains(privateKey())) << "ssh-add asked the credential prompt";
    const QList<FakeHostingServer::PublicKey> posted = hosting.publicKeys(QStringLiteral("octo"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].key, key);
    EXPECT_EQ(posted[0].title, QStringLiteral("Vantrel Desktop - ") + QSysInfo::machineHostName());
    EXPECT_TRUE(contentOf(publicKey()).trimmed().endsWith("octo@127.0.0.1"))
        << "the key's comment names login and host";

    // The key is encrypted with the passphrase, which never went through a command line, an
    // environment or the log.
    QProcess check;
    check.start(QStringLiteral("/usr/bin/ssh-keygen"),
                {QStringLiteral("-y"), QStringLiteral("-P"), passphrase, QStringLiteral("-f"), privateKey()});
    ASSERT_TRUE(check.waitForFinished(10000));
    EXPECT_EQ(check.exitCode(), 0) << "the key does not open with the passphrase";
    const QByteArray recorded = contentOf(keygenRecord);
    // An empty record would let the checks below pass without proving anything, so it is ruled out
    // first.
    ASSERT_FALSE(recorded.isEmpty()) << "ssh-keygen did not run through the path";
    EXPECT_FALSE(recorded.contains("horse")) << recorded.toStdString();
    // Each argument stands on a line of its own in the record, so an option -N would appear
    // between two line breaks.
    EXPECT_FALSE(recorded.contains("\n-N\n")) << "no passphrase option";
    EXPECT_FALSE(logged.contains(QStringLiteral("horse"))) << "the passphrase reached the log";

    // Again: the agent holds a key the service lists, so nothing is made or posted.
    const QByteArray privateBefore = contentOf(privateKey());
    EXPECT_EQ(valuesOf(manager->ensurePublicKeysAreSetUp()).size(), 1u);
    // The first run's upload is included in this count, so 1 means that the second run added none.
    EXPECT_EQ(keyUploads(), 1) << "the key was posted again";
    // Comparing the file's bytes shows that the pair was neither replaced nor written again.
    EXPECT_EQ(contentOf(privateKey()), privateBefore);

    // Sign-out takes it out of the agent.
    valuesOf(manager->removeKeyFromAgent());
    EXPECT_FALSE(agent.publicKeys().contains(key));
}

TEST_F(SSHKeyManagerTest, AnAccountWhoseSSHLoginWorksIsLeftAlone)
{
    useSSHAnswering("Hi octo! You've successfully authenticated, but Vantrel does not provide shell access.", 1);
    EXPECT_EQ(valuesOf(manager->ensurePublicKeysAreSetUp()).size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.ssh"))) << "a file was touched";
    // A login that works ends the set-up before the service is asked for its keys.
    EXPECT_TRUE(hosting.requests().empty()) << "the service was asked";
}

TEST_F(SSHKeyManagerTest, TheLoginTestReadsSSHsAnswer)
{
    // The exit status alone would mislead in both directions: 1 with the greeting is accepted,
    // while 0 without it is not. The third case, 255 with a refusal, is what a rejected key looks
    // like.
    const struct {
        const char *what;
        QByteArray standardError;
        int exitStatus;
        bool accepted;
    } cases[] = {
        {"the service's greeting",
         "Hi octo! You've successfully authenticated, but Vantrel does not provide shell access.", 1, true},
        {"a shell that exits cleanly", "", 0, false},
        {"a refused key", "git@127.0.0.1: Permission denied (publickey).", 255, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useSSHAnswering(c.standardError, c.exitStatus);
        EXPECT_EQ(firstValueOf(manager->tryToSSHToServer()), c.accepted);
    }
}

TEST_F(SSHKeyManagerTest, AnUnknownOrChangedHostKeyFailsTheLoginTestNamingHostAndFingerprint)
{
    const QString hostKey = temp.filePath(QStringLiteral("host_key"));
    QProcess keygen;
    keygen.start(QStringLiteral("/usr/bin/dropbearkey"),
                 {QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-f"), hostKey});
    ASSERT_TRUE(keygen.waitForFinished(20000) && keygen.exitCode() == 0) << "dropbearkey failed";
    // Takes what follows the label "Fingerprint: " up to the end of that line. The next check
    // stops the test if the tool's output has another form.
    const QString fingerprint = QString::fromUtf8(keygen.readAllStandardOutput())
                                    .section(QStringLiteral("Fingerprint: "), 1)
                                    .section(u'\n', 0, 0)
                                    .trimmed();
    ASSERT_TRUE(fingerprint.startsWith(QStringLiteral("SHA256:"))) << fingerprint.toStdString();

    const int port = freePort();
    QProcess server;
    // Password logins off, root logins off: only the host key matters here.
    server.start(QStringLiteral("/usr/sbin/dropbear"),
                 {QStringLiteral("-F"), QStringLiteral("-E"), QStringLiteral("-s"), QStringLiteral("-w"),
                  QStringLiteral("-r"), hostKey, QStringLiteral("-p"), QStringLiteral("127.0.0.1:%1").arg(port)});
    // The server needs a moment before it accepts connections. Testing the login too early would
    // give a refused connection instead of a host key error.
    ASSERT_TRUE(waitUntil([port] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        return probe.waitForConnected(200);
    })) << "the SSH server did not start";
    useSSHServerOnPort(port);

    // The first case leaves the known hosts file empty. The second lists this host with the key of
    // an unrelated pair, cut to its first two fields, type and data. The bracketed form with a
    // port is how OpenSSH writes hosts on ports other than 22.
    const struct {
        const char *what;
        QByteArray knownHosts;
        const char *title;
    } cases[] = {
        {"a host never seen", "", "Unknown SSH Host"},
        {"a host whose key changed",
         "[127.0.0.1]:" + QByteArray::number(port) + ' '
             + QString::fromUtf8(makePair(temp.filePath(QStringLiteral("other")), "other")).section(u' ', 0, 1).toUtf8()
             + '\n',
         "SSH Host Key Changed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The file is rewritten for each case, so an entry from the case before cannot affect the
        // next.
        QFile known(knownHosts());
        ASSERT_TRUE(known.open(QIODevice::WriteOnly | QIODevice::Truncate));
        known.write(c.knownHosts);
        known.close();
        const Error error = errorOf(manager->tryToSSHToServer());
        EXPECT_EQ(error.domain(), VLSSHKeyManagerErrorDomain);
        EXPECT_EQ(error.code(), VLSSHKeyManagerErrorHostKeyNotVerified);
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.title));
        EXPECT_EQ(error.userInfoValue(VLSSHKeyManagerHostKey).toString(), QStringLiteral("127.0.0.1"));
        // In both cases the fingerprint is the one the server presents, not that of the key on
        // file, since that is what a user has to compare.
        EXPECT_EQ(error.userInfoValue(VLSSHKeyManagerFingerprintKey).toString(), fingerprint);
        EXPECT_TRUE(error.localizedRecoverySuggestion().contains(fingerprint))
            << error.localizedRecoverySuggestion().toStdString();
        // The file must hold the same bytes after the attempt, so an unknown key has not been
        // added along the way.
        EXPECT_EQ(contentOf(knownHosts()), c.knownHosts) << "ssh trusted the host by itself";
    }
    EXPECT_EQ(askPassLog(), QString()) << "nobody was asked to trust the host";
    server.terminate();
    server.waitForFinished(5000);
}

TEST_F(SSHKeyManagerTest, NewKeyPairsNeverTakeTheNameOfAnEarlierBackup)
{
    const QByteArray first = makePair(privateKey(), "first");
    // Kept as bytes, because the file itself is about to be moved aside for the new pair.
    const QByteArray firstPrivate = contentOf(privateKey());
    // A backup from an earlier run, of another pair.
    ASSERT_TRUE(QFile::copy(privateKey(), privateKey() + QStringLiteral("_bak-vantrel")));
    // The backup of the public half is named after the private path, with ".pub" in front of the
    // suffix.
    ASSERT_TRUE(QFile::copy(publicKey(), privateKey() + QStringLiteral(".pub_bak-vantrel")));
    const QByteArray older = makePair(temp.filePath(QStringLiteral("older")), "older");
    // QFile::copy does not overwrite an existing file, so the earlier copy has to go before the
    // older public key can take its place.
    ASSERT_TRUE(QFile::remove(privateKey() + QStringLiteral(".pub_bak-vantrel")));
    ASSERT_TRUE(
        QFile::copy(temp.filePath(QStringLiteral("older.pub")), privateKey() + QStringLiteral(".pub_bak-vantrel")));

    EXPECT_EQ(firstValueOf(manager->generateAndAddNewKeyPair()), publicKey());
    EXPECT_EQ(contentOf(privateKey() + QStringLiteral(".pub_bak-vantrel")), older)
        << "an earlier backup was overwritten";
    // The plain backup name is taken, so the first pair goes to number 2. Both halves get the same
    // number and stay recognisable as a pair.
    EXPECT_EQ(contentOf(privateKey() + QStringLiteral("_bak-vantrel-2")), firstPrivate);
    EXPECT_EQ(contentOf(privateKey() + QStringLiteral(".pub_bak-vantrel-2")), first);
    const QByteArray second = contentOf(publicKey());
    EXPECT_NE(second, first);

    EXPECT_EQ(firstValueOf(manager->generateAndAddNewKeyPair()), publicKey());
    EXPECT_EQ(contentOf(privateKey() + QStringLiteral(".pub_bak-vantrel-2")), first);
    // On the second run the plain name and number 2 are taken, so the second pair goes to 3 while
    // the earlier backups keep their content.
    EXPECT_EQ(contentOf(privateKey() + QStringLiteral(".pub_bak-vantrel-3")), second);
    EXPECT_TRUE(agent.publicKeys().contains(typeAndData(publicKey())));
}

TEST_F(SSHKeyManagerTest, AKeyThatCannotBeLoadedInTimeMakesWayForANewPair)
{
    makePair(privateKey(), "old");
    // The prompt script creates this file the first time it is asked and then sleeps. Later calls
    // find the file and answer, so the new pair can be loaded.
    const QString asked = temp.filePath(QStringLiteral("asked-once"));
    // The first prompt never answers.
    manager->setAskPassPath(writeAskPass(passphrase,
                                         "if [ ! -e '" + QFile::encodeName(asked) + "' ]; then touch '"
                                             + QFile::encodeName(asked) + "'; exec sleep 600; fi\n"));
    // Time on this scheduler moves when the test advances it, so the limit can expire without a
    // real wait.
    const auto clock = std::make_shared<rx::TestScheduler>();
    manager->setTimeoutScheduler(clock);

    // The old key has no passphrase, so only a key that needs one reaches the prompt: encrypt it.
    QProcess encrypt;
    // Option -p changes the passphrase of an existing key, here from an empty one to one that
    // differs from the manager's.
    encrypt.start(QStringLiteral("/usr/bin/ssh-keygen"),
                  {QStringLiteral("-p"), QStringLiteral("-q"), QStringLiteral("-P"), QString(), QStringLiteral("-N"),
                   QStringLiteral("another passphrase"), QStringLiteral("-f"), privateKey()});
    ASSERT_TRUE(encrypt.waitForFinished(20000) && encrypt.exitCode() == 0);
    // Read after the encryption, which rewrites the file; the backup is compared with this later
    // content.
    const QByteArray oldPrivate = contentOf(privateKey());

    auto outcome = std::make_shared<std::atomic<int>>(0);  // 1 completed, 2 failed
    const rx::ScopedDisposable subscription{manager->addPublicKeyCreatingIfNecessary().subscribe(
        {}, [outcome](const Error &) { *outcome = 2; }, [outcome] { *outcome = 1; })};
    // The clock may be advanced once ssh-add is waiting at the prompt. Advancing it sooner could
    // pass the limit before the timeout had been started.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(asked); })) << "ssh-add never asked for the passphrase";
    clock->advanceBy(VLSSHKeyManager::sshAddTimeLimit);
    ASSERT_TRUE(waitUntil([&] { return *outcome != 0; }, 60));
    // Running out of time is not passed on as an error: the old pair is set aside, a new one is
    // made and loaded, and the signal completes.
    EXPECT_EQ(*outcome, 1);
    EXPECT_EQ(contentOf(privateKey() + QStringLiteral("_bak-vantrel")), oldPrivate) << "the old key was not kept";
    EXPECT_NE(contentOf(privateKey()), oldPrivate);
    EXPECT_EQ(hosting.publicKeys(QStringLiteral("octo")).size(), 1);
    EXPECT_TRUE(agent.publicKeys().contains(typeAndData(publicKey())));
}

TEST_F(SSHKeyManagerTest, AFailedKeyGenerationReportsItsOutputButNotItsTask)
{
    // Takes the place of ssh-keygen in the test's own program folder, writes a message to standard
    // error and fails without making a key.
    writeScript(QDir(bin).filePath(QStringLiteral("ssh-keygen")), "echo 'Saving key failed: disk full' >&2\nexit 1\n");
    const Error error = errorOf(manager->generateNewKeyPairAtPath(privateKey()));
    EXPECT_EQ(error.domain(), VLTaskErrorDomain);
    EXPECT_EQ(error.code(), VLTaskNonZeroExitStatus);
    EXPECT_TRUE(error.userInfoValue(VLTaskErrorString).toString().contains(QStringLiteral("disk full")));
    // The task could give away how ssh-keygen was run, so the error keeps the output and leaves
    // the task out. The description is searched for the passphrase as well.
    EXPECT_FALSE(error.userInfo().contains(VLTaskTask));
    EXPECT_FALSE(qrv_description(error).contains(QStringLiteral("horse")));

    // A passphrase with a line break is turned down with an error code of its own, where the
    // script above would have led to a task error.
    const auto unusable = VLSSHKeyManager::create(VLClientSSHKeyUploader::create(client), QStringLiteral("two\nlines"));
    EXPECT_EQ(errorOf(unusable->generateNewKeyPairAtPath(privateKey())).code(), VLSSHKeyManagerErrorUnusablePassphrase);
}
