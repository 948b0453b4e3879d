// The set-up's models: the command-line tools installer's client against the real installer run
// through stand-ins for pkexec on a temporary prefix, the git identity on a temporary global
// configuration, and finding repositories in a temporary tree.

#include "AppShell/VLCommandLineToolsController.h"
#include "AppShell/VLFindRepositoriesViewModel.h"
#include "AppShell/VLGitSetupViewModel.h"
#include "GitEngine/VLFileLocation.h"
#include "GitEngine/VLGitConnection.h"
#include "GitFixture.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUserDefaults.h"
#include "TempDir.h"
#include "TemporaryGitHome.h"
#include "Tracking/VLRepositoryTracker.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <unistd.h>

namespace {

// ---- The installer's client

struct Outcome {
    // Set on failure as well as on completion; it stays false only when the wait ran out of time.
    bool finished = false;
    std::optional<Error> error;
};

// Turns a signal into a plain result by waiting for its end and ignoring its values. The outcome
// is shared with the handlers because they may still be called after the wait has given up and
// this function has returned.
Outcome waitFor(const rx::Signal<rx::Unit> &signal)
{
    auto outcome = std::make_shared<Outcome>();
    signal.subscribe(
        {},
        [outcome](const Error &error) {
            // The error is stored first, because finished is what the wait looks at: once it is
            // true, the outcome must be complete.
            outcome->error = error;
            outcome->finished = true;
        },
        [outcome] { outcome->finished = true; });
    EXPECT_TRUE(waitUntil([outcome] { return outcome->finished; }, 20.0));
    return *outcome;
}

// Runs the real installer program without administrator rights: a small script takes the place of
// pkexec, and an environment variable moves the installation prefix into the temporary folder.
// Tests change the environment first and then create the controller from it.
class ToolsControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(prefix());
        environment.installerPath = QStringLiteral(VANTREL_INSTALL_CLI);
        // The canonical path has no links left in it, so it can be compared directly with the
        // target of the link that gets installed.
        environment.launcherPath = QFileInfo(QStringLiteral(VANTREL_LAUNCHER)).canonicalFilePath();
        // Starts from the launcher's folder, so /b/bin/vantrel gives
        // /b/bin/../Resources/git-lfs/bin/git-lfs, which the next step shortens to
        // /b/Resources/git-lfs/bin/git-lfs. cleanPath works on the text alone, whereas the
        // canonical path of a file that does not exist would be empty.
        environment.gitLFSPath = QFileInfo(QStringLiteral(VANTREL_LAUNCHER)).canonicalPath()
            + QStringLiteral("/../Resources/git-lfs/bin/git-lfs");
        environment.gitLFSPath = QDir::cleanPath(environment.gitLFSPath);
        environment.toolsFolder = prefix() + QStringLiteral("/bin");
        // A name other than Vantrel.app, so that links into a bundle of that name count as an
        // earlier edition's. One test sets the old name to check the opposite.
        environment.applicationBundlePath = temp.filePath(QStringLiteral("Vantrel Desktop"));
        environment.installerEnvironment = QProcessEnvironment::systemEnvironment();
        environment.installerEnvironment.insert(QStringLiteral("VANTREL_TOOLS_PREFIX"), prefix());
        // pkexec sets this variable for the program it starts. One inherited from whoever runs the
        // tests would not describe this run, so it is removed.
        environment.installerEnvironment.remove(QStringLiteral("PKEXEC_UID"));
        environment.preferences = preferences;
        environment.scanScheduler = rx::Scheduler::create();
        usePkexec(QStringLiteral("exec \"$@\""));
    }

    QString prefix() const { return temp.filePath(QStringLiteral("usr/local")); }

    // A stand-in for pkexec with the script's body.
    void usePkexec(const QString &body)
    {
        const QString path = temp.filePath(QStringLiteral("pkexec-%1").arg(++standIns));
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n%1\n").arg(body).toUtf8());
        // Closing writes out what is still buffered; the script has to be complete on disk before
        // it is started.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.pkexecPath = path;
    }

    // The target is stored as given and need not exist: the tests need links into a bundle that is
    // not there, both absolute and relative. symlink() fails when the name is taken, so an earlier
    // link has to be removed first.
    void makeOldLink(const QString &relativePath, const QByteArray &target) const
    {
        const QString link = prefix() + u'/' + relativePath;
        QDir().mkpath(QFileInfo(link).path());
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(link).constData()), 0);
    }

    TempDir temp;
    int standIns = 0;
    // Kept in memory, so the tests neither read nor change the preferences of the person who runs
    // them. The controller gets the same object, so both sides see each other's changes.
    std::shared_ptr<VLUserDefaults> preferences =
        std::make_shared<VLUserDefaults>(std::make_shared<VLInMemoryUserDefaults>());
    VLCommandLineToolsController::Environment environment;
};

}  // namespace

TEST_F(ToolsControllerTest, InstallingLinksBothToolsAndClosesTheConnection)
{
    const auto controller = VLCommandLineToolsController::create(environment);
    // The command goes the whole way: it starts the installer, asks for both links and waits for
    // the answers.
    const Outcome outcome = waitFor(controller->installCommandLineToolsCommand().execute());
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->localizedRecoverySuggestion().toStdString();
    EXPECT_EQ(QFileInfo(prefix() + QStringLiteral("/bin/vantrel")).symLinkTarget(), environment.launcherPath);
    EXPECT_EQ(QFileInfo(prefix() + QStringLiteral("/bin/git-lfs")).symLinkTarget(), environment.gitLFSPath);
    // Checked without waiting: the connection must already be closed when the command reports its
    // end. The command itself may become available again a little later, so that is waited for.
    EXPECT_FALSE(controller->hasActiveConnection());
    EXPECT_TRUE(waitUntil([&] { return controller->installCommandLineToolsCommand().enabled().first() == true; }));
}

TEST_F(ToolsControllerTest, PkexecsAnswersBecomeTheInstallersErrors)
{
    struct Case {
        const char *name;
        QString pkexec;  // the stand-in's body; empty: no pkexec at all
        int code;
        QString description;
        QString suggestion;
    };
    // pkexec itself ends with 126 when the dialog is dismissed and with 127 when authorization is
    // not given, and these become codes 2 and 1. Exit status 0 without any answer is an error too,
    // with code 4. In the last row the installer does run, but under a prefix that does not exist,
    // so the refusal is its own and not pkexec's.
    const Case cases[] = {
        {"the dialog dismissed", QStringLiteral("exit 126"), 2, QStringLiteral("Installation Cancelled"), QString()},
        {"not authorized", QStringLiteral("exit 127"), 1, QStringLiteral("Authorization Failed"),
         QStringLiteral("You may not have permission to install files as an administrator.")},
        {"no pkexec", QString(), 1, QStringLiteral("Installation Failed"),
         QStringLiteral("There was an error launching the tools installer. Please contact support@vantrel.com if the "
                        "problem persists.")},
        {"an installer that ends without answering", QStringLiteral("exit 0"), 4, QStringLiteral("Installation Failed"),
         QStringLiteral("There was an error communicating with the tools installer. Please contact support@vantrel.com "
                        "if the problem persists.")},
        {"a request the installer refuses", QStringLiteral("exec env VANTREL_TOOLS_PREFIX=/nonexistent/prefix \"$@\""),
         1, QStringLiteral("Installation Failed"), QStringLiteral("Error installing \"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty body means that the path leads to no file, so the process cannot even be
        // started.
        if (c.pkexec.isEmpty())
            environment.pkexecPath = temp.filePath(QStringLiteral("no-such-pkexec"));
        else
            usePkexec(c.pkexec);
        const auto controller = VLCommandLineToolsController::create(environment);
        const Outcome outcome = waitFor(controller->installCommandLineToolsCommand().execute());
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->domain(), VLCommandLineToolsControllerErrorDomain);
        EXPECT_EQ(outcome.error->code(), c.code);
        EXPECT_EQ(outcome.error->localizedDescription(), c.description);
        // Handled apart because a string always starts with the empty string, so the check below
        // would pass whatever the suggestion said.
        if (c.suggestion.isEmpty()) {
            EXPECT_TRUE(outcome.error->localizedRecoverySuggestion().isEmpty());
        } else {
            // Only the beginning is compared: in the last case the tool's name and the installer's
            // reason follow it.
            EXPECT_TRUE(outcome.error->localizedRecoverySuggestion().startsWith(c.suggestion))
                << outcome.error->localizedRecoverySuggestion().toStdString();
        }
        // The cases share one prefix, so this also shows that none of them leaves a link behind
        // for the next.
        EXPECT_FALSE(QFileInfo(prefix() + QStringLiteral("/bin/vantrel")).isSymLink());
    }
}

TEST_F(ToolsControllerTest, ARequestWithoutAConnectionFailsWithoutBeingSent)
{
    const auto controller = VLCommandLineToolsController::create(environment);
    // sendMessage is called directly, outside executeWithConnection, so there is no open
    // connection. It must answer with an error and not leave the caller waiting.
    const Outcome outcome =
        waitFor(controller->sendMessage(environment.launcherPath, prefix() + QStringLiteral("/bin/vantrel")));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->code(), VLCommandLineToolsControllerErrorConnectionInvalid);

    // A request made while the work runs, answered after the controller is gone.
    auto doomed = VLCommandLineToolsController::create(environment);
    // The chained work holds the controller weakly. A strong pointer would keep it alive, and the
    // reset below would destroy nothing.
    const std::weak_ptr<VLCommandLineToolsController> weak = doomed;
    // Once the installer is authorized, the work inside the connection never ends, so the
    // connection is still open when the controller goes.
    rx::Signal<rx::Unit> late = doomed->authorizeAndBlessInstaller().then([weak] {
        const auto self = weak.lock();
        return self ? self->executeWithConnection([weak] { return rx::Signal<rx::Unit>::never(); })
                    : rx::Signal<rx::Unit>::empty();
    });
    bool ended = false;
    late.subscribe(
        {}, [&ended](const Error &) { ended = true; }, [&ended] { ended = true; });
    // Waits until the connection is really open; otherwise the reset would test nothing but a
    // controller at rest.
    ASSERT_TRUE(waitUntil([&] { return doomed->hasActiveConnection(); }));
    doomed.reset();
    // This signal has already ended, so the wait itself is trivial. What counts is that the
    // program gets here after the controller was destroyed in the middle of its work.
    const Outcome after = waitFor(rx::Signal<rx::Unit>::empty());
    EXPECT_TRUE(after.finished) << "the program goes on after its controller went with an installer running";
}

TEST_F(ToolsControllerTest, FindsTheEarlierEditionsLinksAmongTheTwoToolLinksOnly)
{
    const auto controller = VLCommandLineToolsController::create(environment);
    EXPECT_EQ(controller->checkForPreDesktopTools().toVector(), std::vector<bool>{false});
    // With the preference off the question about git is answered with false, whatever links there
    // are; the test comes back to this once it has made some.
    preferences->setHasInstalledGitKey(false);
    EXPECT_EQ(controller->checkIfGitWasInstalled().toVector(), std::vector<bool>{false});

    // Links into the old bundle under other names are not the tools' and stay unseen: the
    // installer would refuse to remove them.
    makeOldLink(QStringLiteral("bin/git"), "/Applications/Vantrel.app/Contents/Resources/git/bin/git");
    makeOldLink(QStringLiteral("share/deep/x"), "../Vantrel.app/x");
    EXPECT_EQ(controller->checkForPreDesktopTools().toVector(), std::vector<bool>{false});
    // One target is absolute and the other relative, and both must be recognized by the
    // Vantrel.app in their path.
    makeOldLink(QStringLiteral("bin/vantrel"), "/Applications/Vantrel.app/Contents/MacOS/vantrel_cli");
    makeOldLink(QStringLiteral("bin/git-lfs"), "../Vantrel.app/x");
    QStringList found;
    // Paths relative to the prefix keep the expected list free of the temporary folder's name. The
    // list is sorted because the order of the finds is not what is tested.
    for (const QUrl &link : controller->oldInstalledSymlinks().toVector())
        found << QDir(prefix()).relativeFilePath(link.toLocalFile());
    found.sort();
    EXPECT_EQ(found, QStringList({QStringLiteral("bin/git-lfs"), QStringLiteral("bin/vantrel")}));
    EXPECT_EQ(controller->checkForPreDesktopTools().toVector(), std::vector<bool>{true}) << "one answer";
    EXPECT_EQ(controller->checkIfGitWasInstalled().toVector(), std::vector<bool>{false})
        << "not asked without the preference";
    // The links were there before and the answer was false. With the preference on as well it
    // becomes true: both are needed.
    preferences->setHasInstalledGitKey(true);
    EXPECT_EQ(controller->checkIfGitWasInstalled().toVector(), std::vector<bool>{true});

    // Links into other bundles, or into one whose name only ends in the old one's, are not old.
    for (const char *target : {"/Applications/Vantrel Desktop.app/x", "/opt/MyVantrel.app/x"}) {
        // Removes the link itself, not its target. Both names have to be free: the first for the
        // new link, the second because its old target would still be found.
        QFile::remove(prefix() + QStringLiteral("/bin/vantrel"));
        QFile::remove(prefix() + QStringLiteral("/bin/git-lfs"));
        makeOldLink(QStringLiteral("bin/vantrel"), target);
        EXPECT_TRUE(controller->oldInstalledSymlinks().toVector().empty()) << target;
    }

    makeOldLink(QStringLiteral("bin/git-lfs"), "../Vantrel.app/x");
    // Now the running application is itself named Vantrel.app, so a link into a bundle of that
    // name is its own and not a leftover.
    environment.applicationBundlePath = temp.filePath(QStringLiteral("Vantrel.app"));
    EXPECT_TRUE(VLCommandLineToolsController::create(environment)->oldInstalledSymlinks().toVector().empty())
        << "the earlier edition itself has none";
}

TEST_F(ToolsControllerTest, ReinstallingReplacesTheOldToolLinksAndLeavesEveryOtherLink)
{
    makeOldLink(QStringLiteral("bin/vantrel"), "/Applications/Vantrel.app/Contents/MacOS/vantrel_cli");
    makeOldLink(QStringLiteral("bin/git-lfs"), "../Vantrel.app/x");
    // This link leads into the old bundle as well but has the name of neither tool. It shows that
    // the choice is made by the link's name and not by its target alone.
    makeOldLink(QStringLiteral("bin/git"), "/Applications/Vantrel.app/Contents/Resources/git/bin/git");
    preferences->setHasInstalledGitKey(true);
    const auto controller = VLCommandLineToolsController::create(environment);
    // The old links occupy the very names the new ones need, so this succeeds only if they are
    // removed or replaced first.
    const Outcome outcome = waitFor(controller->reinstallPreDesktopTools());
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->localizedRecoverySuggestion().toStdString();
    EXPECT_EQ(QFileInfo(prefix() + QStringLiteral("/bin/vantrel")).symLinkTarget(), environment.launcherPath);
    EXPECT_EQ(QFileInfo(prefix() + QStringLiteral("/bin/git-lfs")).symLinkTarget(), environment.gitLFSPath);
    EXPECT_EQ(QFileInfo(prefix() + QStringLiteral("/bin/git")).symLinkTarget(),
              QStringLiteral("/Applications/Vantrel.app/Contents/Resources/git/bin/git"))
        << "not a tool link: left as it was";
    // The preference is cleared once the work has succeeded. With it off, the old bin/git link
    // that stays behind no longer leads to a question about git.
    EXPECT_FALSE(preferences->hasInstalledGitKey());
    EXPECT_EQ(controller->checkIfGitWasInstalled().toVector(), std::vector<bool>{false});
}

TEST(ToolsControllerErrors, AToolsFailureNamesTheTool)
{
    // A description from the installer is put after the tool's name, followed by a blank line and
    // the support sentence.
    const Error described = VLCommandLineToolsController::installationFailedErrorWithToolName(
        QStringLiteral("git-lfs"), QStringLiteral("Unknown error"));
    EXPECT_EQ(described.code(), 1);
    EXPECT_EQ(described.localizedDescription(), QStringLiteral("Installation Failed"));
    EXPECT_EQ(described.localizedRecoverySuggestion(),
              QStringLiteral("Error installing \"git-lfs\": Unknown error\n\nPlease contact support@vantrel.com if the "
                             "problem persists."));
    // Without a description the message takes another form, so that no sentence ends in an empty
    // reason after the colon. The tool is still named.
    EXPECT_EQ(VLCommandLineToolsController::installationFailedErrorWithToolName(QStringLiteral("vantrel"), QString())
                  .localizedRecoverySuggestion(),
              QStringLiteral("An unknown error occurred trying to install \"vantrel\". Please contact "
                             "support@vantrel.com if the problem persists."));
}

// ---- The git identity

namespace {

// git itself on the temporary home's configuration (GitFixture's git reads none).
std::unique_ptr<QProcess> globalGit(const QStringList &arguments)
{
    // Returns the ended process and not just its text, because callers need the exit status to
    // tell a missing key from an empty value. The same helper also writes: a key followed by a
    // value sets it.
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("git"),
                   QStringList{QStringLiteral("config"), QStringLiteral("--global")} + arguments);
    process->waitForFinished();
    return process;
}

// Null when the key is missing.
QString globalValue(const QString &key)
{
    const std::unique_ptr<QProcess> process = globalGit({QStringLiteral("--get"), key});
    // git config --get ends with a status other than 0 when the key is not set.
    if (process->exitCode() != 0)
        return QString();
    QString text = QString::fromUtf8(process->readAllStandardOutput());
    // Takes off only the one line end git adds, so white space that belongs to the value stays.
    if (text.endsWith(u'\n'))
        text.chop(1);
    // Null is kept for a missing key. A key with an empty value must give an empty string that is
    // not null, because the tests treat the two as different states.
    return text.isNull() ? QStringLiteral("") : text;
}

// Waits until both fields have been read; false means that the reading failed.
bool reload(const std::shared_ptr<VLGitSetupViewModel> &model)
{
    return model->reloadConfiguration().execute().waitUntilCompleted();
}

}  // namespace

TEST(GitSetupViewModel, OpeningReadsTheIdentityAndWritesNothing)
{
    TemporaryGitHome home;
    // The real configuration, with the writes counted as they start.
    auto writes = std::make_shared<int>(0);
    VLGitSetupViewModel::Environment environment = VLGitSetupViewModel::standardEnvironment();
    // Counts the write and then carries it out for real, so the test watches the usual behavior
    // and not a replacement. The value comes before the key.
    environment.writeGlobalConfig = [writes](const QString &value, const QString &key) {
        ++*writes;
        return VLGitConnection::writeGlobalValue(value, key);
    };
    auto model = VLGitSetupViewModel::create(environment);
    ASSERT_TRUE(reload(model));
    EXPECT_TRUE(model->name().get().isNull()) << "no user.name: no name";
    EXPECT_TRUE(model->email().get().isNull());
    EXPECT_EQ(*writes, 0);
    // Looks at the disk as well as at the counter: a write that went round the replaced function
    // would have created this file.
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/.gitconfig"))) << "nothing was written";

    // Set from outside the model, as a user would on the command line. The new model below must
    // pick it up when it reads.
    globalGit({QStringLiteral("user.name"), QStringLiteral("Ada Lovelace")});
    model = VLGitSetupViewModel::create(environment);
    ASSERT_TRUE(reload(model));
    EXPECT_EQ(model->name().get(), QStringLiteral("Ada Lovelace"));
    EXPECT_TRUE(model->email().get().isNull());
    model->name().set(QStringLiteral("Ada Lovelace"));  // a field left without a change
    // The address was never set, so null is no change either; if it were written, it would ask git
    // to remove a key that is not there.
    model->email().set(QString());
    EXPECT_EQ(*writes, 0);
    model->email().set(QStringLiteral("ada@example.com"));
    // Needs no wait: the write starts within set(), and the counter goes up at its start.
    EXPECT_EQ(*writes, 1) << "a change is written";
}

TEST(GitSetupViewModel, EditsAreWrittenNullRemovesAndTheLastWriteWins)
{
    TemporaryGitHome home;
    auto model = VLGitSetupViewModel::create();
    ASSERT_TRUE(reload(model));
    std::vector<Error> errors;
    // Subscribed before the first edit, so that no error can slip by unseen.
    model->configurationWriteErrors().subscribeNext([&errors](const Error &error) { errors.push_back(error); });

    model->name().set(QStringLiteral("Grace Hopper"));
    EXPECT_TRUE(waitUntil([&] { return globalValue(QStringLiteral("user.name")) == QStringLiteral("Grace Hopper"); }));

    // Three edits without a pause. Each may start a git process, so the writes must not overtake
    // one another: the address typed last has to be the one that stays.
    model->email().set(QStringLiteral("first@example.com"));
    model->email().set(QStringLiteral("second@example.com"));
    model->email().set(QStringLiteral("last@example.com"));
    EXPECT_TRUE(
        waitUntil([&] { return globalValue(QStringLiteral("user.email")) == QStringLiteral("last@example.com"); }));

    // An empty string is a value and is written as one; only null, as set further down, removes
    // the key. A text field that means "not set" therefore has to pass null.
    model->email().set(QString(""));
    EXPECT_TRUE(waitUntil([&] {
        const QString value = globalValue(QStringLiteral("user.email"));
        return !value.isNull() && value.isEmpty();
    })) << "an empty string is an empty value";

    model->email().set(QString());
    EXPECT_TRUE(waitUntil([&] { return globalValue(QStringLiteral("user.email")).isNull(); }))
        << "null removes the key";
    // Removing the address must not touch the name, which has stood since the first edit.
    EXPECT_EQ(globalValue(QStringLiteral("user.name")), QStringLiteral("Grace Hopper"));
    EXPECT_TRUE(errors.empty());

    model->email().set(QString());  // removing a missing key is a failure git reports
    // These edits follow a removal that fails. The value x can arrive only if a failed write does
    // not stop the ones that come after it.
    model->name().set(QString());
    model->name().set(QStringLiteral("x"));
    EXPECT_TRUE(waitUntil([&] { return globalValue(QStringLiteral("user.name")) == QStringLiteral("x"); }));
}

TEST(GitSetupViewModel, AFailedWriteIsReportedAndAFailedReadLeavesTheFieldsEmpty)
{
    // Neither function touches git. The codes 7 and 8 have no meaning beyond telling a failed read
    // from a failed write.
    VLGitSetupViewModel::Environment environment;
    environment.readGlobalConfig = [](const QString &) {
        return rx::Signal<QString>::error(Error(QStringLiteral("test"), 7));
    };
    environment.writeGlobalConfig = [](const QString &, const QString &) {
        return rx::Signal<rx::Unit>::error(Error(QStringLiteral("test"), 8));
    };
    auto model = VLGitSetupViewModel::create(environment);
    std::vector<int> errors;
    model->configurationWriteErrors().subscribeNext([&errors](const Error &error) { errors.push_back(error.code()); });
    Error readError;
    // A failed read is reported by the command that was executed. The write errors end up as
    // exactly {8} below, so the 7 never appears among them.
    EXPECT_FALSE(model->reloadConfiguration().execute().waitUntilCompleted(&readError));
    EXPECT_EQ(readError.code(), 7);
    EXPECT_TRUE(model->name().get().isNull());
    model->name().set(QStringLiteral("typed"));
    EXPECT_TRUE(waitUntil([&] { return errors == std::vector<int>{8}; }));
    EXPECT_EQ(model->name().get(), QStringLiteral("typed")) << "the field keeps what was typed";
}

// ---- Finding repositories

namespace {

// Builds what the list depends on from the bottom up: a state manager with its own support folder,
// a tracker on top of it, and three real repositories in a separate tree for the scans.
class FindRepositoriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString support = temp.filePath(QStringLiteral("support"));
        QDir().mkpath(support);
        VLPersistentStateManager::Environment storeEnvironment;
        storeEnvironment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        storeEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        stateManager = VLPersistentStateManager::create(storeEnvironment);
        // The saved state is read in before anything is tracked, so the tracker starts from a
        // finished, empty state.
        ASSERT_TRUE(stateManager->readInSavedState().waitUntilCompleted());
        VLRepositoryTracker::Environment trackerEnvironment;
        trackerEnvironment.clientsByServer = [] { return VLClientsByServer(); };
        environment.tracker = VLRepositoryTracker::create(stateManager, trackerEnvironment);
        // Keeps each scanner it hands out, in the order of the scans, so a test can ask later
        // whether one was told to stop. The function refers to the fixture, which outlives the
        // models made inside the tests.
        environment.makeScanner = [this] {
            scanners.push_back(VLRepositoryScanner::scanner());
            return scanners.back();
        };
        // gamma lies one folder deeper than the others, so a scan of the tree has to go below the
        // first level of code.
        for (const char *name : {"code/alpha", "code/beta", "code/nested/gamma"})
            GitFixture::init(tree(QString::fromLatin1(name)));
    }

    QString tree(const QString &relativePath = {}) const
    {
        return temp.filePath(QStringLiteral("tree") + (relativePath.isEmpty() ? QString() : u'/' + relativePath));
    }
    // Reads the state manager and not the rows, so it shows what was really tracked. A signal
    // without a value counts as an empty list.
    QStringList trackedPaths() const
    {
        QStringList paths;
        for (const VLRepositoryPtr &repository :
             stateManager->localRepositoriesSignal().first().value_or(VLLocalRepositories()))
            paths << repository->fileLocation()->fileReferenceURL().toLocalFile();
        paths.sort();
        return paths;
    }
    static QStringList namesOf(const std::shared_ptr<VLFindRepositoriesViewModel> &model)
    {
        QStringList names;
        for (const VLDiscoveredRepoViewModelPtr &row : model->rows().get())
            names << row->repository()->localName();
        // Sorted because the repositories are listed as the scan finds them, and that order can
        // differ from one file system to another.
        names.sort();
        return names;
    }

    TempDir temp;
    VLPersistentStateManagerPtr stateManager;
    VLFindRepositoriesViewModel::Environment environment;
    std::vector<VLRepositoryScannerPtr> scanners;
};

}  // namespace

TEST_F(FindRepositoriesTest, ListsTheUntrackedRepositoriesAndTicksTrackThem)
{
    // beta is tracked before the model exists, so of the three repositories in the tree two are
    // left to list.
    ASSERT_TRUE(
        environment.tracker->trackPotentialRepositoryAtURL(QUrl::fromLocalFile(tree(QStringLiteral("code/beta"))))
            .waitUntilCompleted());
    auto model = VLFindRepositoriesViewModel::create(environment);
    model->scanURLForRepositories(QUrl::fromLocalFile(tree()));
    ASSERT_TRUE(waitUntil([&] { return model->rows().get().size() == 2; }));
    EXPECT_EQ(namesOf(model), QStringList({QStringLiteral("alpha"), QStringLiteral("gamma")}))
        << "the tracked one is left out";

    // The two rows may come in either order, so both places are considered.
    const VLDiscoveredRepoViewModelPtr alpha =
        model->rows().get().at(0)->repository()->localName() == QStringLiteral("alpha") ? model->rows().get().at(0)
                                                                                        : model->rows().get().at(1);
    model->setRowIncluded(alpha, true);
    // Tracking goes on after setRowIncluded has returned, hence the wait. The count of 2 is beta
    // from before plus alpha.
    ASSERT_TRUE(waitUntil([&] { return trackedPaths().size() == 2; }));
    // Compared as a canonical path because the temporary folder itself may be reached through a
    // link.
    EXPECT_TRUE(trackedPaths().contains(QFileInfo(tree(QStringLiteral("code/alpha"))).canonicalFilePath()));

    // Taking the tick away ends the tracking of alpha alone; beta, which was never in the list,
    // stays tracked.
    model->setRowIncluded(alpha, false);
    ASSERT_TRUE(waitUntil([&] { return trackedPaths().size() == 1; }));
    EXPECT_FALSE(alpha->included().get());
    EXPECT_EQ(model->rows().get().size(), 2) << "an unticked row stays";
}

TEST_F(FindRepositoriesTest, AnEmptyListSaysInWordsWhetherTheScanStillLooksOrFoundNothingNew)
{
    struct Case {
        const char *name;
        QString folder;
        // Empty for a scan that does find something: the rows then take the place of the text.
        QString afterwards;  // the text once the scan has ended
    };
    // A folder below the home folder is written from "~".
    const auto shown = [](const QString &path) {
        // With the home folder /home/ada, /home/ada/tree becomes ~/tree. The slash is part of the
        // comparison so that /home/adam/tree is not shortened to ~m/tree.
        const QString home = QDir::homePath();
        return path.startsWith(home + u'/') ? u'~' + path.mid(home.size()) : path;
    };
    QDir().mkpath(tree(QStringLiteral("empty")));
    ASSERT_TRUE(
        environment.tracker->trackPotentialRepositoryAtURL(QUrl::fromLocalFile(tree(QStringLiteral("code/alpha"))))
            .waitUntilCompleted());
    const Case cases[] = {
        {"nothing there", tree(QStringLiteral("empty")),
         QStringLiteral("No new repositories were found in %1.").arg(shown(tree(QStringLiteral("empty"))))},
        {"only a tracked repository", tree(QStringLiteral("code/alpha")),
         QStringLiteral("No new repositories were found in %1.").arg(shown(tree(QStringLiteral("code/alpha"))))},
        {"repositories to add", tree(QStringLiteral("code")), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, because the state before any scan is checked too.
        auto model = VLFindRepositoriesViewModel::create(environment);
        EXPECT_TRUE(model->emptyListText().get().isEmpty()) << "nothing is said before a scan";
        EXPECT_FALSE(model->scanning().get());
        model->scanURLForRepositories(QUrl::fromLocalFile(c.folder));
        // True directly after the call, before the scan can have found anything, so the list never
        // looks finished while it is still being filled.
        EXPECT_TRUE(model->scanning().get());
        EXPECT_EQ(model->emptyListText().get(), QStringLiteral("Looking for repositories in %1…").arg(shown(c.folder)));
        ASSERT_TRUE(waitUntil([&] { return !model->scanning().get(); }));
        EXPECT_EQ(model->emptyListText().get(), c.afterwards);
        // Text and rows exclude each other: once the scan has ended, the list is empty exactly
        // when there is a sentence to show.
        EXPECT_EQ(model->rows().get().isEmpty(), !c.afterwards.isEmpty());
    }

    // The home folder is named in words (the scan is stopped at once: its finds are not the test's).
    auto home = VLFindRepositoriesViewModel::create(environment);
    home->scanURLForRepositories(QUrl::fromLocalFile(QDir::homePath()));
    EXPECT_EQ(home->emptyListText().get(), QStringLiteral("Looking for repositories in your home folder…"));
    home->stopScanning();
    ASSERT_TRUE(waitUntil([&] { return !home->scanning().get(); }));
    // The scan may have found something before it stopped, depending on the machine, so the
    // sentence is checked only when the list stayed empty.
    if (home->rows().get().isEmpty()) {
        EXPECT_EQ(home->emptyListText().get(), QStringLiteral("No new repositories were found in your home folder."));
    }
}

TEST_F(FindRepositoriesTest, ANewScanStopsThePreviousOneAndTrackingErrorsAreReported)
{
    auto model = VLFindRepositoriesViewModel::create(environment);
    // The same folder twice in a row, without waiting, so the first scan may still be running when
    // the second starts.
    model->scanURLForRepositories(QUrl::fromLocalFile(tree(QStringLiteral("code"))));
    model->scanURLForRepositories(QUrl::fromLocalFile(tree(QStringLiteral("code"))));
    ASSERT_EQ(scanners.size(), 2u);
    EXPECT_TRUE(scanners.at(0)->shouldStop()) << "the first scan was stopped";
    // Three rows and not six: what the first scan found is not added to the finds of the second.
    ASSERT_TRUE(waitUntil([&] { return model->rows().get().size() == 3; }));
    model->stopScanning();
    EXPECT_TRUE(scanners.at(1)->shouldStop());

    std::vector<Error> errors;
    model->trackingErrors().subscribeNext([&errors](const Error &error) { errors.push_back(error); });
    const VLDiscoveredRepoViewModelPtr row = model->rows().get().first();
    // The row was found while this was still a repository. Deleting its .git folder afterwards
    // makes the tracking fail at the moment the row is ticked.
    QDir(row->repository()->fileLocation()->fileReferenceURL().toLocalFile() + QStringLiteral("/.git"))
        .removeRecursively();
    model->setRowIncluded(row, true);
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 1; }));
    // Compared with the tracker's own error, so the wording is not repeated here. An empty URL
    // will do because only the description is compared.
    EXPECT_EQ(errors.front().localizedDescription(),
              VLRepositoryTracker::notARepositoryError(QUrl()).localizedDescription());
    EXPECT_TRUE(row->included().get()) << "the check box stays on";
}
