/*
 * Gets an account ready for git over ssh: it tests the login, loads keys into the ssh agent,
 * compares the agent's keys with those of the account and, where none match, uploads a key,
 * generating one if needed. ensurePublicKeysAreSetUp() drives this, and the other methods are its
 * steps, each a signal that runs ssh, ssh-add or ssh-keygen or touches key files on background
 * schedulers. Steps are chained, so one starts after the previous has completed, and an uncaught
 * error ends the chain. The lambdas hold a shared pointer to the manager, which must therefore be
 * owned by one. The default key's path, derived from the server's host, ties the steps together.
 */
#include "VLSSHKeyManager.h"

#include "Extensions/VLStringExtensions.h"
#include "Localized.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "VLGitConnection.h"
#include "VLTask.h"
#include "VLTaskInputBuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString VLSSHKeyManagerErrorDomain = QStringLiteral("VLSSHKeyManagerErrorDomain");
const QString VLSSHKeyManagerHostKey = QStringLiteral("VLSSHKeyManagerHost");
const QString VLSSHKeyManagerFingerprintKey = QStringLiteral("VLSSHKeyManagerFingerprint");

namespace {

// Looked for in ssh's standard error by tryToSSHToServer(). The login counts as accepted only when
// the server's greeting holds this exact text, comma included.
const QString successMarker = QStringLiteral("You've successfully authenticated,");
const QString backupSuffix = QStringLiteral("_bak-vantrel");

// The process-wide host override, shared by all managers. The lock guards the host, and an empty
// host means that no override is set.
struct DotComSSHHost {
    QReadWriteLock lock;
    QString host;
};

DotComSSHHost &dotComSSHHostSetting()
{
    // Allocated once and never deleted, so background work still running while the program exits
    // cannot meet a destroyed lock.
    static auto *const setting = new DotComSSHHost();
    return *setting;
}

rx::SchedulerPtr backgroundScheduler(const QString &name)
{
    return rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLSSHKeyManager.") + name);
}

// The executable the command lookup finds on the program's PATH, else the fixed location.
rx::Signal<QUrl> commandURL(const QString &command, const QString &fallback, const rx::SchedulerPtr &scheduler)
{
    // A failed lookup is swallowed here, so a missing program shows up later, as a failure to
    // launch the fixed path.
    return VLTask::findLaunchURLForCommand(command, scheduler).catchError([fallback](const Error &) {
        return rx::Signal<QUrl>::just(QUrl::fromLocalFile(fallback));
    });
}

QString expandedPath(const QString &pathBelowHome)
{
    // Gives an absolute path, as ".ssh/id_rsa" becomes "/home/u/.ssh/id_rsa".
    // addDefaultIdentitiesIfNeeded() compares such paths as text with those ssh-add lists, so a
    // "~" would not match.
    return QDir::homePath() + u'/' + pathBelowHome;
}

// Two places depend on this distinction: runTaskWithTimeout() stops the process on a time-out, and
// addPublicKeyCreatingIfNecessary() answers one by making a new key pair.
bool isTimeout(const Error &error)
{
    return error.domain() == rx::SignalErrorDomain && error.code() == rx::SignalErrorTimedOut;
}

// ssh was asked with strict host-key checking; when it refused the host's key, the error that
// says which host offered which key. ssh names the offered key in its verbose output.
std::optional<Error> hostKeyError(const QString &host, const Error &failure)
{
    const QString errorText = failure.userInfoValue(VLTaskErrorString).toString();
    if (!errorText.contains(QStringLiteral("Host key verification failed.")))
        return std::nullopt;
    // From "Server host key: ssh-ed25519 SHA256:abc" this takes the type "ssh-ed25519" and the
    // fingerprint "SHA256:abc". The line is there because tryToSSHToServer() passes "-v"; without
    // it, both would read "unknown".
    static const QRegularExpression offeredKey(QStringLiteral("Server host key: (\\S+) (\\S+)"));
    const QRegularExpressionMatch match = offeredKey.match(errorText);
    const QString keyType = match.hasMatch() ? match.captured(1) : vl::localized("unknown");
    const QString fingerprint = match.hasMatch() ? match.captured(2) : vl::localized("unknown");
    // A host whose known key differs needs other advice than one never seen before: the old key
    // has to be removed before the new one can be trusted.
    const bool changed = errorText.contains(QStringLiteral("REMOTE HOST IDENTIFICATION HAS CHANGED"));
    const QString description = changed ? vl::localized("SSH Host Key Changed") : vl::localized("Unknown SSH Host");
    const QString suggestion = changed
        ? vl::localized(
              "The SSH host key of %1 is not the one known for it: it now offers the %2 key with the fingerprint %3. "
              "If the change is expected, remove the old key from your known hosts and connect once with ssh to "
              "trust the new one.")
              .arg(host, keyType, fingerprint)
        : vl::localized(
              "The SSH host key of %1 is not known yet: it offers the %2 key with the fingerprint %3. If that is "
              "the host's key, connect once with ssh to trust it, then try again.")
              .arg(host, keyType, fingerprint);
    // The user information holds a null fingerprint when none was found, so code can tell that
    // case from a real one, while the text for people says "unknown".
    return qrv_errorWithDomain(VLSSHKeyManagerErrorDomain, VLSSHKeyManagerErrorHostKeyNotVerified,
                               {{ErrorLocalizedDescriptionKey, description},
                                {ErrorLocalizedRecoverySuggestionKey, suggestion},
                                {VLSSHKeyManagerHostKey, host},
                                {VLSSHKeyManagerFingerprintKey, match.hasMatch() ? fingerprint : QString()},
                                {ErrorUnderlyingErrorKey, QVariant::fromValue(failure)}});
}

// Moves the file without ever replacing one at the destination.
bool moveWithoutReplacing(const QString &from, const QString &to, int *errorNumber)
{
    // The system calls take bytes, so both names are converted with Qt's file-name encoding first.
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Just these two numbers say that the flag or the call is not supported. Any other, such as
    // EEXIST for a taken name, is the real answer and goes to the caller through errorNumber,
    // which is written on failure alone.
    if (errno != EINVAL && errno != ENOSYS) {
        *errorNumber = errno;
        return false;
    }
    // A file system without the no-replace flag: a hard link cannot replace either.
    if (::link(source.constData(), destination.constData()) != 0 || ::unlink(source.constData()) != 0) {
        *errorNumber = errno;
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<VLSSHKeyManager> VLSSHKeyManager::create(const VLSSHKeyUploaderPtr &keyUploader,
                                                         const QString &passphrase)
{
    // Private() is the constructor's pass: make_shared needs a constructor it can call, and the
    // argument keeps others from building a manager that no shared pointer owns, on which
    // shared_from_this() would fail.
    return std::make_shared<VLSSHKeyManager>(Private(), keyUploader, passphrase);
}

VLSSHKeyManager::VLSSHKeyManager(Private, const VLSSHKeyUploaderPtr &keyUploader, const QString &passphrase)
    : uploader(keyUploader), keyPassphrase(passphrase)
{
    // An empty passphrase is allowed and gives a key without one; a null passphrase is a caller's
    // mistake.
    VL_ASSERT(keyUploader != nullptr);
    VL_ASSERT(!passphrase.isNull());
}

APIServer VLSSHKeyManager::server() const
{
    return uploader->server();
}

QString VLSSHKeyManager::defaultPrivateKeyPath() const
{
    // A server on host "code.example" gets "~/.ssh/code.example_rsa", and one without a host in
    // its base URL gets "~/.ssh/vantrel_rsa". Each host so has its own key file, and changing this
    // rule would orphan the keys made earlier.
    const QString host = server().baseURL().host();
    return expandedPath(QStringLiteral(".ssh/%1_rsa").arg(host.isEmpty() ? QStringLiteral("vantrel") : host));
}

bool VLSSHKeyManager::defaultKeyExists() const
{
    // Both halves must be there: the private key is loaded into the agent and the public one is
    // uploaded. With one missing, a new pair is generated.
    return QFileInfo::exists(defaultPrivateKeyPath()) && QFileInfo::exists(defaultPublicKeyPath());
}

QString VLSSHKeyManager::dotComSSHHost()
{
    DotComSSHHost &setting = dotComSSHHostSetting();
    // The text is copied into the result while the lock is held, so a concurrent
    // setDotComSSHHost() cannot change it midway.
    QReadLocker lock(&setting.lock);
    return setting.host.isEmpty() ? APIServer::dotComWebURL().host() : setting.host;
}

void VLSSHKeyManager::setDotComSSHHost(const QString &host)
{
    DotComSSHHost &setting = dotComSSHHostSetting();
    QWriteLocker lock(&setting.lock);
    // Setting an empty host removes the override, and dotComSSHHost() falls back to the web host.
    setting.host = host;
}

QString VLSSHKeyManager::loginTarget() const
{
    // The override applies only to a server whose base URL has no host; any other server is
    // reached under its own host name.
    const QString host = server().baseURL().host();
    return QStringLiteral("git@%1").arg(host.isEmpty() ? dotComSSHHost() : host);
}

QString VLSSHKeyManager::webHost() const
{
    return server().baseWebURL().host();
}

QString VLSSHKeyManager::askPassProgram() const
{
    // A program set on this manager takes precedence over the one shared with the git connections.
    return askPass.isEmpty() ? VLGitConnection::sshAskPassPath() : askPass;
}

// ---- Setting up

rx::Signal<rx::Unit> VLSSHKeyManager::ensurePublicKeysAreSetUp()
{
    auto self = shared_from_this();
    // An accepted login ends the work at once, without changing a key or asking the account. A
    // refused host key arrives as an error and ends it too, since no upload of a key could help
    // there.
    return tryToSSHToServer().flattenMap([self](const bool &accepted) {
        if (accepted)
            return rx::Signal<rx::Unit>::just(rx::Unit());
        return self->addDefaultIdentitiesIfNeeded().then([self] {
            // The account's keys are fetched after the default identities have been loaded, and
            // the agent is read last, so the comparison sees keys loaded a moment ago. A failed
            // fetch ends the set-up, whereas a failed agent listing counts as no keys.
            return self->fetchPublicKeys().collect().flattenMap([self](const std::vector<QString> &accountKeys) {
                return self->readInLocalPublicKeys().collect().flattenMap(
                    [self, accountKeys](const std::vector<QString> &agentKeys) {
                        // Both sides are compared as "type data" text without a comment, the form
                        // that readInLocalPublicKeys() builds.
                        const QSet<QString> known(accountKeys.begin(), accountKeys.end());
                        for (const QString &key : agentKeys) {
                            if (known.contains(key)) {
                                VL_LOG(QStringLiteral("We found a matching public key. Life is good."));
                                return rx::Signal<rx::Unit>::just(rx::Unit());
                            }
                        }
                        VL_LOG(QStringLiteral("We couldn't find a matching key."));
                        // The uploaded key itself is dropped, and callers receive one Unit once
                        // the upload has completed.
                        return self->addPublicKeyCreatingIfNecessary().ignoreValues().then(
                            [] { return rx::Signal<rx::Unit>::just(rx::Unit()); });
                    });
            });
        });
    });
}

rx::Signal<rx::Unit> VLSSHKeyManager::removeKeyFromAgent()
{
    auto self = shared_from_this();
    // ssh-add picks the identity to drop by its public key, hence the public path. The agent
    // forgets the key, but its files stay on disk.
    return sshAddTaskWithArguments({QStringLiteral("-d"), defaultPublicKeyPath()})
        .flattenMap([self](const std::shared_ptr<VLTask> &task) { return self->runTaskWithTimeout(task); })
        .ignoreValues()
        .asUnit();
}

rx::Signal<bool> VLSSHKeyManager::tryToSSHToServer()
{
    auto self = shared_from_this();
    const auto scheduler = backgroundScheduler(QStringLiteral("ssh"));
    const QString target = loginTarget();
    // Drops the four characters of "git@", leaving the host for messages.
    const QString host = target.mid(4);
    return commandURL(QStringLiteral("ssh"), QStringLiteral("/usr/bin/ssh"), scheduler)
        .flattenMap([self, scheduler, target, host](const QUrl &ssh) {
            // Strict host-key checking: ssh itself never asks whether to trust a host (nor does
            // the prompt program answer for it); "-v" makes it name the key the host offered.
            const auto task = VLTask::create(ssh,
                                             {QStringLiteral("-T"), QStringLiteral("-v"), QStringLiteral("-o"),
                                              QStringLiteral("StrictHostKeyChecking=yes"), target});
            // Must come before the launch: it gives ssh the agent's socket, the prompt program and
            // an empty input.
            self->setUpAskPassEnvironmentForTask(task);
            return task->launchWithScheduler(scheduler)
                .map([](const QByteArray &) { return false; })
                .catchError([host](const Error &error) {
                    // Errors that are no plain non-zero exit, such as a failed launch, say nothing
                    // about the keys and so are passed on.
                    if (error.domain() != VLTaskErrorDomain || error.code() != VLTaskNonZeroExitStatus)
                        return rx::Signal<bool>::error(error);
                    if (error.userInfoValue(VLTaskErrorString).toString().contains(successMarker))
                        return rx::Signal<bool>::just(true);
                    if (const std::optional<Error> refused = hostKeyError(host, error))
                        return rx::Signal<bool>::error(*refused);
                    // Any other refusal, a rejected key for one, is the answer "false", which lets
                    // ensurePublicKeysAreSetUp() go on to its key steps.
                    return rx::Signal<bool>::just(false);
                });
        });
}

rx::Signal<rx::Unit> VLSSHKeyManager::addDefaultIdentitiesIfNeeded()
{
    auto self = shared_from_this();
    return knownLocalPublicKeyLocations()
        .collect()
        .catchTo(rx::Signal<std::vector<QString>>::just({}))
        .flattenMap([self](const std::vector<QString> &locations) {
            const QSet<QString> loaded(locations.begin(), locations.end());
            // Each load is tried on its own: one that fails (no default identity) must not cut the
            // other short and leave its ssh-add running on after this signal has ended.
            const auto tried = [](rx::Signal<QByteArray> load) {
                return load.ignoreValues().catchTo(rx::Signal<QByteArray>::empty());
            };
            std::vector<rx::Signal<QByteArray>> planned;
            // One of the two usual files in the agent is enough to skip loading the default
            // identities. The empty path passed to addSSHKeyAtPath() stands for these identities.
            if (!loaded.contains(expandedPath(QStringLiteral(".ssh/id_rsa")))
                && !loaded.contains(expandedPath(QStringLiteral(".ssh/id_dsa"))))
                planned.push_back(tried(self->addSSHKeyAtPath(QString())));
            // The server's own key has a name that ssh-add does not try by itself, so it needs a
            // separate load.
            if (!loaded.contains(self->defaultPrivateKeyPath()))
                planned.push_back(tried(self->addSSHKeyAtPath(self->defaultPrivateKeyPath())));
            // Sends one Unit whatever became of the loads, and also when nothing was planned.
            // Loading is a best effort; the comparison of keys that follows decides what is still
            // missing.
            return rx::merge(std::move(planned))
                .ignoreValues()
                .asUnit()
                .concat(rx::Signal<rx::Unit>::just(rx::Unit()))
                .catchTo(rx::Signal<rx::Unit>::just(rx::Unit()));
        });
}

rx::Signal<QString> VLSSHKeyManager::knownLocalPublicKeyLocations()
{
    auto self = shared_from_this();
    return sshAddTaskWithArguments({QStringLiteral("-l")})
        .flattenMap([self](const std::shared_ptr<VLTask> &task) { return self->runTaskWithTimeout(task); })
        .flattenMap([](const QByteArray &output) {
            // A listing line: key size, fingerprint, the key's comment (normally its file) and its
            // type in parentheses.
            static const QRegularExpression location(QStringLiteral("(/[^(]*)"));
            // The line "3072 SHA256:abc /home/u/.ssh/id_rsa (RSA)" gives "/home/u/.ssh/id_rsa":
            // the match runs from a slash up to the parenthesis, and trimming removes the blank
            // before it.
            std::vector<QString> locations;
            for (const QString &line : QString::fromUtf8(output).trimmed().split(u'\n')) {
                QString found;
                for (const QRegularExpressionMatch &match : location.globalMatch(line))
                    found = match.captured(1).trimmed();
                // A line without a path, such as a key whose comment is a plain name, is logged
                // and skipped instead of failing the whole listing.
                if (found.isEmpty())
                    VL_LOG(QStringLiteral("Line did not match for a public key location:\n%1").arg(line));
                else
                    locations.push_back(found);
            }
            return rx::Signal<QString>::fromValues(std::move(locations));
        });
}

rx::Signal<QString> VLSSHKeyManager::readInLocalPublicKeys()
{
    auto self = shared_from_this();
    // "-L" prints whole public keys, where "-l" in knownLocalPublicKeyLocations() prints
    // fingerprints.
    return sshAddTaskWithArguments({QStringLiteral("-L")})
        .flattenMap([self](const std::shared_ptr<VLTask> &task) { return self->runTaskWithTimeout(task); })
        .flattenMap([](const QByteArray &output) {
            std::vector<QString> keys;
            for (const QString &line : QString::fromUtf8(output).trimmed().split(u'\n')) {
                // Type, data and a comment of one word; a key whose comment has blanks (or that
                // has none) is not compared.
                const QStringList parts = line.split(u' ');
                // "ssh-rsa AAAA me@host" has three parts and becomes "ssh-rsa AAAA". A message
                // such as "The agent has no identities." has five and is dropped.
                if (parts.size() == 3)
                    keys.push_back(QStringLiteral("%1 %2").arg(parts[0], parts[1]));
            }
            return rx::Signal<QString>::fromValues(std::move(keys));
        })
        .catchTo(rx::Signal<QString>::empty());
}

rx::Signal<QString> VLSSHKeyManager::fetchPublicKeys()
{
    // Null and empty keys are dropped here, so the set built from the result holds only text that
    // can match a key of the agent.
    return uploader->fetchPublicKeys()
        .filter([](const APIPublicKeyPtr &key) { return key && !key->publicKey().isEmpty(); })
        .map([](const APIPublicKeyPtr &key) { return key->publicKey(); });
}

rx::Signal<APIPublicKeyPtr> VLSSHKeyManager::addPublicKeyCreatingIfNecessary()
{
    auto self = shared_from_this();
    // Deferred so that the files are checked on subscription, after the earlier steps have run,
    // and not when the signal is built.
    return rx::Signal<APIPublicKeyPtr>::defer([self] {
        rx::Signal<QString> publicKeyPath;
        const QString privateKeyPath = self->defaultPrivateKeyPath();
        if (self->defaultKeyExists()) {
            VL_LOG(QStringLiteral("Trying to add the key at %1…").arg(privateKeyPath));
            const QString publicPath = self->defaultPublicKeyPath();
            publicKeyPath =
                self->addSSHKeyAtPath(privateKeyPath)
                    .ignoreValues()
                    .then([publicPath] { return rx::Signal<QString>::just(publicPath); })
                    .catchError([self, privateKeyPath](const Error &error) {
                        if (!isTimeout(error))
                            return rx::Signal<QString>::error(error);
                        VL_LOG(QStringLiteral("Couldn't add the key at %1, removing it to create a new key.")
                                   .arg(privateKeyPath));
                        // Despite the wording of the log, the old pair is not deleted:
                        // generateAndAddNewKeyPair() first renames it to a backup name.
                        return self->generateAndAddNewKeyPair();
                    });
        } else {
            VL_LOG(QStringLiteral("Generating a new key pair…"));
            publicKeyPath = self->generateAndAddNewKeyPair();
        }
        // Both branches deliver the path of a public key file, so reading and uploading are the
        // same for an old and a new pair.
        return publicKeyPath.flattenMap([self](const QString &path) {
            return self->readInKeyAtPath(path).flattenMap(
                [self](const QString &key) { return self->addPublicKey(key); });
        });
    });
}

rx::Signal<QString> VLSSHKeyManager::generateAndAddNewKeyPair()
{
    auto self = shared_from_this();
    return rx::Signal<QString>::defer([self] {
        const QString privateKeyPath = self->defaultPrivateKeyPath();
        const QString publicKeyPath = self->defaultPublicKeyPath();
        // The backup has to come first: ssh-keygen asks before it overwrites a file, and its input
        // holds nothing but the two passphrase answers. Loading into the agent must wait until the
        // new file exists.
        return self->backupAndRenameAnyExistingKeys()
            .then([self, privateKeyPath] { return self->generateNewKeyPairAtPath(privateKeyPath); })
            .then([self, privateKeyPath] { return self->addSSHKeyAtPath(privateKeyPath).ignoreValues(); })
            // Tried once more for the agent's sake; the answer does not change what comes next.
            .then([self] { return self->tryToSSHToServer().ignoreValues().catchTo(rx::Signal<bool>::empty()); })
            .then([publicKeyPath] { return rx::Signal<QString>::just(publicKeyPath); });
    });
}

rx::Signal<rx::Unit> VLSSHKeyManager::backupAndRenameAnyExistingKeys()
{
    const QString privateKeyPath = defaultPrivateKeyPath();
    const QString publicKeyPath = defaultPublicKeyPath();
    return rx::Signal<rx::Unit>::defer([privateKeyPath, publicKeyPath] {
               struct stat status;
               // lstat() looks at the name itself, so a symbolic link whose target is gone still
               // counts as an existing key. With no private key, there is nothing to back up.
               if (::lstat(QFile::encodeName(privateKeyPath).constData(), &status) != 0)
                   return rx::Signal<rx::Unit>::just(rx::Unit());
               // Earlier backups stay: the pair goes to the first number whose names are both free.
               auto backupName = [](const QString &path, int number) {
                   // Number 1 adds the bare suffix, "x_rsa_bak-vantrel"; later ones add a count,
                   // as in "x_rsa_bak-vantrel-2".
                   return number == 1 ? path + backupSuffix
                                      : QStringLiteral("%1%2-%3").arg(path, backupSuffix).arg(number);
               };
               int number = 1;
               // QFileInfo::exists() follows links and reports a dangling one as absent, so links
               // are tested separately. One number serves both files, which keeps a private key
               // and its public key recognisable as a pair.
               while (QFileInfo::exists(backupName(privateKeyPath, number))
                      || QFileInfo::exists(backupName(publicKeyPath, number))
                      || QFileInfo(backupName(privateKeyPath, number)).isSymLink()
                      || QFileInfo(backupName(publicKeyPath, number)).isSymLink())
                   ++number;
               for (const QString &path : {privateKeyPath, publicKeyPath}) {
                   int errorNumber = 0;
                   // The names were free a moment ago, but another process may have taken one
                   // since. The move refuses to replace a file, so such a clash becomes an error
                   // and no backup is lost.
                   if (!moveWithoutReplacing(path, backupName(path, number), &errorNumber))
                       return rx::Signal<rx::Unit>::error(Error::fromErrno(errorNumber, {{ErrorFilePathKey, path}}));
               }
               return rx::Signal<rx::Unit>::just(rx::Unit());
           })
        .subscribeOn(backgroundScheduler(QStringLiteral("backup")));
}

rx::Signal<rx::Unit> VLSSHKeyManager::generateNewKeyPairAtPath(const QString &path)
{
    VL_ASSERT(!path.isEmpty());
    const QString passphrase = keyPassphrase;
    // The login and web host become the key's comment, which ssh-keygen writes at the end of the
    // public key line.
    const QString comment = QStringLiteral("%1@%2").arg(uploader->login(), webHost());
    const auto scheduler = backgroundScheduler(QStringLiteral("ssh-keygen"));
    return rx::Signal<rx::Unit>::defer([passphrase, path] {
               // ssh-keygen reads each answer up to a line end, so a passphrase with one in it
               // would become another passphrase.
               if (passphrase.contains(u'\n') || passphrase.contains(u'\r') || passphrase.contains(QChar(0))) {
                   return rx::Signal<rx::Unit>::error(qrv_errorWithDomain(
                       VLSSHKeyManagerErrorDomain, VLSSHKeyManagerErrorUnusablePassphrase,
                       {{ErrorLocalizedDescriptionKey,
                         vl::localized("The SSH key passphrase cannot be used: it holds a line end.")}}));
               }
               // ssh-keygen makes no folder; ~/.ssh may not exist yet.
               const QString folder = QFileInfo(path).absolutePath();
               if (!QFileInfo::exists(folder)) {
                   if (!QDir().mkpath(folder))
                       return rx::Signal<rx::Unit>::error(Error::fromErrno(errno, {{ErrorFilePathKey, folder}}));
                   ::chmod(QFile::encodeName(folder).constData(), 0700);
               }
               // Completes without a value; then() waits for that completion, so ssh-keygen is not
               // looked up until the folder is there.
               return rx::Signal<rx::Unit>::empty();
           })
        .subscribeOn(scheduler)
        .then([scheduler] {
            return commandURL(QStringLiteral("ssh-keygen"), QStringLiteral("/usr/bin/ssh-keygen"), scheduler);
        })
        .flattenMap([scheduler, comment, path, passphrase](const QUrl &keygen) {
            const auto task = VLTask::create(keygen,
                                             {QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-q"),
                                              QStringLiteral("-C"), comment, QStringLiteral("-f"), path});
            // Unlike setUpAskPassEnvironmentForTask(), this sets neither DISPLAY nor SSH_ASKPASS,
            // because the answers are to come from the pipe and not from a prompt program.
            task->setEnvironmentVariables(QMap<QString, QString>());
            // The passphrase and its confirmation come through a pipe. Without a terminal of its
            // own (a new session) and without a display, ssh-keygen reads them from there.
            task->setStartsNewSession(true);
            const auto input = VLTaskInputBuffer::create();
            if (!input)
                return rx::Signal<rx::Unit>::error(Error::fromErrno(errno));
            // The passphrase "abc" is sent as "abc" and a line end, twice: once as the answer and
            // once as its confirmation. An empty passphrase sends two bare line ends.
            const QByteArray answer = passphrase.toUtf8() + '\n';
            input->writeData(answer + answer);
            // Closing marks the end of the input, so a further question would meet the end of the
            // file instead of waiting for an answer.
            input->close();
            task->setInputBuffer(input);
            return task->launchWithScheduler(scheduler).ignoreValues().asUnit().catchError([](const Error &error) {
                if (error.domain() != VLTaskErrorDomain)
                    return rx::Signal<rx::Unit>::error(error);
                // The outputs stay; the task and any underlying error go, so no error value leads
                // back to the run that had the passphrase.
                QVariantMap userInfo = error.userInfo();
                userInfo.remove(VLTaskTask);
                userInfo.remove(ErrorUnderlyingErrorKey);
                return rx::Signal<rx::Unit>::error(Error(error.domain(), error.code(), userInfo));
            });
        });
}

rx::Signal<QByteArray> VLSSHKeyManager::addSSHKeyAtPath(const QString &path)
{
    auto self = shared_from_this();
    // Without a path, ssh-add loads the default identities; "-k" has it handle plain private keys
    // only and skip certificates.
    return sshAddTaskWithArguments(path.isEmpty() ? QStringList{QStringLiteral("-k")} : QStringList{path})
        .flattenMap([self](const std::shared_ptr<VLTask> &task) { return self->runTaskWithTimeout(task); });
}

rx::Signal<QString> VLSSHKeyManager::readInKeyAtPath(const QString &path)
{
    return rx::Signal<QString>::defer([path] {
               QFile file(path);
               // errno may be 0 when Qt reports the failure, and an error with the number 0 would
               // read as success, so EIO stands in.
               if (!file.open(QIODevice::ReadOnly))
                   return rx::Signal<QString>::error(Error::fromErrno(errno ? errno : EIO, {{ErrorFilePathKey, path}}));
               return rx::Signal<QString>::just(stringFromData(file.readAll()));
           })
        .subscribeOn(backgroundScheduler(QStringLiteral("readKey")));
}

rx::Signal<APIPublicKeyPtr> VLSSHKeyManager::addPublicKey(const QString &publicKey)
{
    // The text comes from a file that normally ends with a line end, which is no part of the key.
    const QString key = publicKey.trimmed();
    VL_LOG(QStringLiteral("We'll add the following public key to %1: %2").arg(server().description(), key));
    // The machine's host name in the title lets the user tell apart, in the account's list, keys
    // uploaded from several computers.
    const QString title = QStringLiteral("%1 - %2").arg(QStringLiteral("Vantrel Desktop"), QSysInfo::machineHostName());
    return uploader->uploadPublicKey(key, title);
}

rx::Signal<std::shared_ptr<VLTask>> VLSSHKeyManager::sshAddTaskWithArguments(const QStringList &arguments)
{
    auto self = shared_from_this();
    // Sends a task that is prepared but not started; callers hand it to runTaskWithTimeout(),
    // which launches it and limits its time.
    return commandURL(QStringLiteral("ssh-add"), QStringLiteral("/usr/bin/ssh-add"),
                      backgroundScheduler(QStringLiteral("ssh-add")))
        .map([self, arguments](const QUrl &sshAdd) {
            const auto task = VLTask::create(sshAdd, arguments);
            self->setUpAskPassEnvironmentForTask(task);
            return task;
        });
}

void VLSSHKeyManager::setUpAskPassEnvironmentForTask(const std::shared_ptr<VLTask> &task) const
{
    VL_ASSERT(task != nullptr);
    // OpenSSH turns to the SSH_ASKPASS program when it has no terminal and DISPLAY is set, so
    // DISPLAY needs some value, even one that names no display. VANTREL_HOST carries the web host
    // along to the prompt program.
    QMap<QString, QString> environment{
        {QStringLiteral("DISPLAY"), QStringLiteral("NONE")},
        {QStringLiteral("SSH_ASKPASS"), askPassProgram()},
        {QStringLiteral("VANTREL_HOST"), webHost()},
    };
    // ssh and ssh-add find the agent through this variable. It is passed on when set and otherwise
    // left out, not sent as an empty path.
    if (qEnvironmentVariableIsSet("SSH_AUTH_SOCK"))
        environment.insert(QStringLiteral("SSH_AUTH_SOCK"), qEnvironmentVariable("SSH_AUTH_SOCK"));
    task->setEnvironmentVariables(environment);
    // With the null device as input, a program that tries to read an answer there meets the end of
    // the file at once and cannot hang.
    task->setInputBuffer(VLTaskInputBuffer::nullDeviceBuffer());
}

rx::Signal<QByteArray> VLSSHKeyManager::runTaskWithTimeout(const std::shared_ptr<VLTask> &task)
{
    VL_ASSERT(task != nullptr);
    // A clock set on the manager replaces the real one, so the passing of time can be controlled
    // from outside.
    const rx::SchedulerPtr clock = timeoutClock ? timeoutClock : backgroundScheduler(QStringLiteral("timeout"));
    return task->launchWithScheduler(backgroundScheduler(QStringLiteral("task")))
        .timeout(sshAddTimeLimit, clock)
        .catchError([task](const Error &error) {
            VL_LOG(QStringLiteral("Task %1 failed with error: %2")
                       .arg(task->arguments().join(u' '), qrv_description(error)));
            // A time-out ends the waiting, while the process may still sit at a prompt, so it is
            // stopped here. After any other error there is no such wait to break off. The error is
            // passed on in both cases, since callers tell time-outs apart.
            if (isTimeout(error))
                task->terminate();
            return rx::Signal<QByteArray>::error(error);
        });
}
