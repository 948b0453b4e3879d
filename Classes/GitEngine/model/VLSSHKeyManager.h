#pragma once

#include "APIPublicKey.h"
#include "APIServer.h"
#include "GitEngine/VLSSHKeyUploader.h"
#include "Reactive/Reactive.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class VLTask;

// Makes sure that git can reach one signed-in account's hosting service over SSH without the user
// setting anything up: a key pair on disk ("~/.ssh/<host>_rsa", "vantrel_rsa" for the public
// service), a key the service accepts loaded into the user's ssh agent, and its public key
// registered with the account. It uses the system's ssh, ssh-add and ssh-keygen, and the account's
// key uploader (VLSSHKeyUploader.h) for the service's side. The accounts registry makes one manager
// per sign-in and sign-out, over the account's client (Accounts/VLSSHKeyManagerSetUp.h).
//
// The key passphrase never appears on a command line, in an environment or in a log line:
// ssh-keygen reads it from a pipe (in a session of its own, so that it cannot ask a terminal), and
// ssh-add asks the credential prompt program, which finds the account's passphrase in the keychain.
// ssh never answers a host-key question itself: a host whose key is unknown (or changed) fails the
// login test with an error that names the host and the fingerprint it offered.
//
// On disk the manager creates, renames and removes only its server's default key pair; a pair it
// replaces is kept under backup names that are numbered and never overwritten. Every process and
// file step runs on a background scheduler of its own; the manager keeps no state between calls.
class VLSSHKeyManager : public std::enable_shared_from_this<VLSSHKeyManager> {
    struct Private {};

public:
    // Both are required.
    static std::shared_ptr<VLSSHKeyManager> create(const VLSSHKeyUploaderPtr &keyUploader, const QString &passphrase);
    VLSSHKeyManager(Private, const VLSSHKeyUploaderPtr &keyUploader, const QString &passphrase);

    const VLSSHKeyUploaderPtr &keyUploader() const { return uploader; }
    // The server of the account.
    APIServer server() const;
    // "~/.ssh/%@_rsa" with the host of the server's base URL ("vantrel" for the public service).
    QString defaultPrivateKeyPath() const;
    QString defaultPublicKeyPath() const { return defaultPrivateKeyPath() + QStringLiteral(".pub"); }
    // Both files of the default pair exist.
    bool defaultKeyExists() const;

    // ---- What the accounts registry runs

    // One unit value once SSH access is in order: already, or after loading the missing identities,
    // finding a key the service knows in the agent, or making, loading and uploading a new key.
    rx::Signal<rx::Unit> ensurePublicKeysAreSetUp();
    // "ssh-add -d" of the default public key.
    rx::Signal<rx::Unit> removeKeyFromAgent();

    // ---- Steps

    // Whether the service accepts an SSH login ("ssh -T git@host"): YES when ssh fails with the
    // service's greeting, NO otherwise. A host whose key ssh does not know, or whose key changed,
    // fails with VLSSHKeyManagerErrorHostKeyNotVerified.
    rx::Signal<bool> tryToSSHToServer();
    // Loads ssh's default identities and the default key when the agent lacks them; one unit value,
    // never fails.
    rx::Signal<rx::Unit> addDefaultIdentitiesIfNeeded();
    // The file locations of the agent's keys ("ssh-add -l"), as far as the listing names them.
    rx::Signal<QString> knownLocalPublicKeyLocations();
    // The agent's public keys as "type data" ("ssh-add -L"); nothing when it cannot be asked.
    rx::Signal<QString> readInLocalPublicKeys();
    // The account's public keys as the service lists them.
    rx::Signal<QString> fetchPublicKeys();
    // Loads the default key, making a new pair when there is none or it cannot be loaded in time,
    // and uploads its public key; sends the service's answer.
    rx::Signal<APIPublicKeyPtr> addPublicKeyCreatingIfNecessary();
    // Backs up the old pair, makes and loads a new one, tries the login once more; sends the public
    // key's path.
    rx::Signal<QString> generateAndAddNewKeyPair();
    // Moves an existing default pair to the first backup names not taken ("_bak-vantrel",
    // "_bak-vantrel-2", …; the public key's ".pub_bak-vantrel…" with the same number).
    rx::Signal<rx::Unit> backupAndRenameAnyExistingKeys();
    // ssh-keygen of an RSA pair encrypted with the passphrase at the path (its folder is made when
    // missing). A failure's error carries ssh-keygen's output, not the task.
    rx::Signal<rx::Unit> generateNewKeyPairAtPath(const QString &path);
    // ssh-add of the key file, or of ssh's default identities ("-k") for an empty path.
    rx::Signal<QByteArray> addSSHKeyAtPath(const QString &path);
    // The file's text.
    rx::Signal<QString> readInKeyAtPath(const QString &path);
    // Uploads the public key to the account under "Vantrel Desktop - <computer name>".
    rx::Signal<APIPublicKeyPtr> addPublicKey(const QString &publicKey);
    // An ssh-add task with the arguments and the prompt environment.
    rx::Signal<std::shared_ptr<VLTask>> sshAddTaskWithArguments(const QStringList &arguments);
    // The environment of every ssh and ssh-add process: DISPLAY "NONE", SSH_ASKPASS (the credential
    // prompt program), VANTREL_HOST (the server's web host) and the program's SSH_AUTH_SOCK when set;
    // nothing else. Standard input is the null device.
    void setUpAskPassEnvironmentForTask(const std::shared_ptr<VLTask> &task) const;
    // Runs the task; fails with the signal library's time-out error (and ends the task) when it has
    // not finished within sshAddTimeLimit seconds.
    rx::Signal<QByteArray> runTaskWithTimeout(const std::shared_ptr<VLTask> &task);

    static constexpr double sshAddTimeLimit = 30.0;

    // ---- Settings

    // The host the login test goes to for the public service (its web host unless set).
    static QString dotComSSHHost();
    static void setDotComSSHHost(const QString &host);
    // The credential prompt program ssh-add asks for the passphrase (by default "Vantrel Desktop
    // Login" beside the program, under the name that answers ssh's questions).
    void setAskPassPath(const QString &path) { askPass = path; }
    // The scheduler whose clock times ssh-add runs (by default a new background one per run).
    void setTimeoutScheduler(const rx::SchedulerPtr &scheduler) { timeoutClock = scheduler; }

private:
    QString loginTarget() const;
    QString webHost() const;
    QString askPassProgram() const;

    const VLSSHKeyUploaderPtr uploader;
    const QString keyPassphrase;
    QString askPass;
    rx::SchedulerPtr timeoutClock;
};

using VLSSHKeyManagerPtr = std::shared_ptr<VLSSHKeyManager>;

// The manager's own errors.
extern const QString VLSSHKeyManagerErrorDomain;  // "VLSSHKeyManagerErrorDomain"
enum VLSSHKeyManagerErrorCode {
    VLSSHKeyManagerErrorHostKeyNotVerified = 1,  // ssh refused a host key it does not know, or that changed
    VLSSHKeyManagerErrorUnusablePassphrase = 2,  // a passphrase ssh-keygen cannot read (it holds a line end)
};
// User-information keys of a host-key error: the host and the fingerprint it offered.
extern const QString VLSSHKeyManagerHostKey;         // "VLSSHKeyManagerHost"
extern const QString VLSSHKeyManagerFingerprintKey;  // "VLSSHKeyManagerFingerprint"
