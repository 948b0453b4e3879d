/*
 * Checks two helper programs: an installer that links command-line tools into a bin folder, and a
 * launcher that turns a path into a link opening a repository. The rules are tried first by
 * calling the functions directly with a scratch configuration, then by running the built programs
 * as child processes. What the installer accepts depends on who owns and may write the source and
 * the folders above it, so the outcome hangs on where the tests lie and which user runs them.
 * Tests whose surroundings do not fit are skipped, not failed.
 */
#include "CompanionPrograms/VLCommandLineLauncher.h"
#include "CompanionPrograms/VLInstallCLI.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the folder and every folder above it can be changed by none but root and this user: the
// installer links only to programs in such a folder. A temporary folder under /tmp never is (anyone
// may write /tmp), so the install folders of these tests are made beside the test program.
QString untrustedFolderReason(const QString &folder)
{
    // The check judges a program and not a bare folder, so a file has to exist for it to look at.
    QFile probe(folder + QStringLiteral("/.probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(folder);
    probe.close();
    // With rights for its owner alone, the probe cannot itself be the cause of a refusal, whatever
    // the umask. A reason that comes back is then about the folders.
    probe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // An empty reason means the folder is accepted; otherwise the text goes into the message of
    // the skipped test.
    const QString reason = vl_untrustedSourceReason(QFile::encodeName(probe.fileName()), ::geteuid());
    probe.remove();
    return reason;
}

// A fresh folder beside the test program, removed with everything in it when the object goes.
class ScratchInstallFolder {
public:
    // /proc/self/exe leads to the running test program whatever the working directory is.
    // QTemporaryDir replaces the XXXXXX with letters that make the name unique.
    ScratchInstallFolder()
        : folder(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/install-root-XXXXXX"))
    {}
    bool isValid() const { return folder.isValid(); }
    // Links are resolved here because the installer refuses a source with a linked folder on the
    // way.
    QString path() const { return QFileInfo(folder.path()).canonicalFilePath(); }
    QString filePath(const QString &relativePath) const { return path() + u'/' + relativePath; }

private:
    QTemporaryDir folder;
};

// A tools prefix of the test's own (usr/local under a temporary folder) and an install folder
// ("app", beside the test program: see above), as the installer sees them.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.isValid());
        // Skipping in SetUp also keeps the test body from running, so no test sees a half-filled
        // configuration.
        if (const QString reason = untrustedFolderReason(app.path()); !reason.isEmpty())
            GTEST_SKIP() << "the install folder beside the test program is not one the installer trusts: "
                         << reason.toStdString();
        // The bin folder of the prefix is left out on purpose of the first test, which expects the
        // installer to make it. Tests that need it beforehand create it themselves.
        QDir().mkpath(temp.filePath(QStringLiteral("usr/local")));
        QDir().mkpath(app.filePath(QStringLiteral("bin")));
        writeFile(QStringLiteral("app/bin/vantrel_cli"));
        writeFile(QStringLiteral("app/bin/git-lfs"));
        configuration.toolsPrefix = QFile::encodeName(temp.filePath(QStringLiteral("usr/local")));
        configuration.installRoot = QFile::encodeName(app.path());
        // Ownership is judged against this user in place of root, which lets the tests run without
        // special rights.
        configuration.installerUser = ::geteuid();
    }

    // "app/…" lies in the install folder, anything else in the temporary folder.
    QString filePath(const QString &relativePath) const
    {
        // The prefix includes the slash, so "app" on its own is looked up in the temporary folder.
        // Use app.path() for the install folder itself.
        if (relativePath.startsWith(QStringLiteral("app/")))
            return app.filePath(relativePath.mid(4));
        return temp.filePath(relativePath);
    }
    void writeFile(const QString &relativePath) const
    {
        QFile file(filePath(relativePath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        // The mode is set to 0755 outright. Left to the umask, the file might be writable by its
        // group and be refused for that.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                            | QFile::ReadOther | QFile::ExeOther);
    }
    QByteArray path(const QString &relativePath) const { return QFile::encodeName(filePath(relativePath)); }
    // Gives an empty string where there is no link, so comparing with a real path fails as it
    // should.
    QString linkTarget(const QString &relativePath) const { return QFileInfo(filePath(relativePath)).symLinkTarget(); }
    // An empty source asks for the destination to be removed. It has to stay empty here, since
    // path() would turn it into the temporary folder's path.
    VLInstallCLIReply request(const QString &source, const QString &destination) const
    {
        return vl_handleInstallRequest(source.isEmpty() ? QByteArray() : path(source), path(destination),
                                       configuration);
    }

    TempDir temp;
    ScratchInstallFolder app;
    VLInstallCLIConfiguration configuration;
};

}  // namespace

TEST_F(InstallerTest, LinksTheToolsCreatingTheFolderAndReplacingWhatWasThere)
{
    const VLInstallCLIReply launcher =
        request(QStringLiteral("app/bin/vantrel_cli"), QStringLiteral("usr/local/bin/vantrel"));
    EXPECT_TRUE(launcher.success) << launcher.errorString.toStdString();
    EXPECT_EQ(linkTarget(QStringLiteral("usr/local/bin/vantrel")), filePath(QStringLiteral("app/bin/vantrel_cli")))
        << "the missing bin folder was made";

    writeFile(QStringLiteral("usr/local/bin/git-lfs"));  // an older program in the way
    // The destination holds a plain file by now, which has to give way to the link.
    const VLInstallCLIReply lfs = request(QStringLiteral("app/bin/git-lfs"), QStringLiteral("usr/local/bin/git-lfs"));
    EXPECT_TRUE(lfs.success) << lfs.errorString.toStdString();
    EXPECT_EQ(linkTarget(QStringLiteral("usr/local/bin/git-lfs")), filePath(QStringLiteral("app/bin/git-lfs")));
}

TEST_F(InstallerTest, RefusesEveryOtherDestinationAndSourcesOutsideTheInstallFolder)
{
    // This source exists and is well-formed, so its place outside the install folder is what is
    // left to refuse.
    writeFile(QStringLiteral("outside"));
    QDir().mkpath(temp.filePath(QStringLiteral("usr/local/bin")));
    QDir().mkpath(temp.filePath(QStringLiteral("usr/local/etc")));
    struct Case {
        const char *name;
        QByteArray source;
        QByteArray destination;
    };
    // Each refusal on a prefix where every other request would succeed: a real bin folder and
    // sources that exist.
    const Case cases[] = {
        {"another name in the folder", path(QStringLiteral("app/bin/vantrel_cli")),
         path(QStringLiteral("usr/local/bin/sudo"))},
        {"another folder of the prefix", path(QStringLiteral("app/bin/vantrel_cli")),
         path(QStringLiteral("usr/local/etc/vantrel"))},
        {"a path outside the prefix", path(QStringLiteral("app/bin/vantrel_cli")),
         path(QStringLiteral("elsewhere/vantrel"))},
        {"a way out through ..", path(QStringLiteral("app/bin/vantrel_cli")),
         path(QStringLiteral("usr/local/bin/../etc/vantrel"))},
        {"a source outside the install folder", path(QStringLiteral("outside")),
         path(QStringLiteral("usr/local/bin/vantrel"))},
        {"a source leaving it through ..", path(QStringLiteral("app/bin/../../outside")),
         path(QStringLiteral("usr/local/bin/vantrel"))},
        {"a source that does not exist", path(QStringLiteral("app/bin/missing")),
         path(QStringLiteral("usr/local/bin/vantrel"))},
        {"a relative source", QByteArray("app/bin/vantrel_cli"), path(QStringLiteral("usr/local/bin/vantrel"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Called directly and not through request(), which would make the relative source absolute
        // and so lose that case.
        const VLInstallCLIReply reply = vl_handleInstallRequest(c.source, c.destination, configuration);
        EXPECT_FALSE(reply.success);
        EXPECT_FALSE(reply.errorString.isEmpty());
        const QFileInfo destination(QFile::decodeName(c.destination));
        // exists() follows links and is false for one that leads nowhere, so the link test is
        // needed to notice a dangling link as well.
        EXPECT_FALSE(destination.isSymLink() || destination.exists()) << "nothing was written";
    }

    // A bin folder that is a link to another folder is not written through.
    ASSERT_TRUE(QDir(temp.filePath(QStringLiteral("usr/local/bin"))).removeRecursively());
    ASSERT_TRUE(
        QFile::link(temp.filePath(QStringLiteral("usr/local/etc")), temp.filePath(QStringLiteral("usr/local/bin"))));
    const VLInstallCLIReply throughLink =
        request(QStringLiteral("app/bin/vantrel_cli"), QStringLiteral("usr/local/bin/vantrel"));
    EXPECT_FALSE(throughLink.success);
    EXPECT_FALSE(throughLink.errorString.isEmpty());
    // Written through the linked bin folder, the new link would have turned up here in etc.
    EXPECT_FALSE(QFileInfo(temp.filePath(QStringLiteral("usr/local/etc/vantrel"))).isSymLink());
}

TEST_F(InstallerTest, RemovesOnlyTheTwoToolLinksAndOnlyWhenTheyAreTheEarlierEditions)
{
    QDir().mkpath(temp.filePath(QStringLiteral("usr/local/bin")));
    QDir().mkpath(temp.filePath(QStringLiteral("usr/local/share/tools")));
    struct Case {
        const char *name;
        QString link;
        QString target;  // stored as written; null: a plain file, empty: nothing there
        bool removed;
    };
    // Removal needs both a destination that is one of the two tool names and a link whose target
    // has a component exactly equal to "Vantrel.app". "MyVantrel.app" and "Vantrel Desktop.app" do
    // not count. The targets need not exist, as the decision rests on the text stored in the link.
    const Case cases[] = {
        {"the launcher's link into the old bundle", QStringLiteral("usr/local/bin/vantrel"),
         QStringLiteral("/Applications/Vantrel.app/Contents/MacOS/vantrel_cli"), true},
        {"git-lfs's relative link into it", QStringLiteral("usr/local/bin/git-lfs"), QStringLiteral("../Vantrel.app/x"),
         true},
        {"another link into the old bundle", QStringLiteral("usr/local/bin/old-git"),
         QStringLiteral("/Applications/Vantrel.app/Contents/Resources/git/bin/git"), false},
        {"a link into it in a nested folder", QStringLiteral("usr/local/share/tools/x"),
         QStringLiteral("../Vantrel.app/x"), false},
        {"the launcher's link into another bundle", QStringLiteral("usr/local/bin/vantrel"),
         QStringLiteral("/Applications/Vantrel Desktop.app/x"), false},
        {"a component that only ends in the name", QStringLiteral("usr/local/bin/git-lfs"),
         QStringLiteral("/opt/MyVantrel.app/x"), false},
        {"a plain file", QStringLiteral("usr/local/bin/vantrel"), QString(), false},
        {"nothing there", QStringLiteral("usr/local/bin/git-lfs"), QStringLiteral(""), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share a path, so whatever the previous one left is cleared first. On a
        // link this removes the link and not its target.
        QFile::remove(temp.filePath(c.link));
        // Null has to be tested before empty, because a null QString is empty too and would be
        // taken for the case with nothing there.
        if (c.target.isNull()) {
            writeFile(c.link);
        } else if (!c.target.isEmpty()) {
            // symlink stores the target exactly as given, relative or leading nowhere, which these
            // cases rely on.
            ASSERT_EQ(::symlink(QFile::encodeName(c.target).constData(), path(c.link).constData()), 0);
        }
        const VLInstallCLIReply reply = request(QString(), c.link);
        EXPECT_EQ(reply.success, c.removed) << reply.errorString.toStdString();
        // An error text comes with each refusal and with no success.
        EXPECT_EQ(reply.errorString.isEmpty(), c.removed);
        // Most of these links dangle, and exists() alone would report them as gone although they
        // are still there.
        const bool present = QFileInfo(temp.filePath(c.link)).isSymLink() || QFileInfo::exists(temp.filePath(c.link));
        const bool nothingThere = !c.target.isNull() && c.target.isEmpty();
        // A refused link or plain file must still be there. Where nothing was there to begin with,
        // the request is refused as well, yet nothing may appear.
        EXPECT_EQ(present, !c.removed && !nothingThere);
    }
}

// Any user: the installer's checks as they judge the test's own install folder, which its user
// alone can change, once a folder or the program is opened to others.
TEST_F(InstallerTest, RefusesAProgramOthersCouldChangeAndSaysWhatToDo)
{
    const struct {
        const char *name;
        const char *item;  // made writable by group and others
        // 0775 and 0777 open the item to its group, and 0757 to others but not to the group, so
        // both write bits are covered.
        mode_t mode;
    } cases[] = {
        {"the install folder writable by its group", "app", 0775},
        {"its bin folder writable by anyone", "app/bin", 0777},
        {"the program writable by anyone", "app/bin/vantrel_cli", 0757},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The install folder is named without a slash and so needs its own path; see filePath.
        const QByteArray item =
            qstrcmp(c.item, "app") == 0 ? QFile::encodeName(app.path()) : path(QLatin1String(c.item));
        struct stat before {};
        // The old mode is kept so that each case opens one item alone and the next starts from the
        // accepted state.
        ASSERT_EQ(::stat(item.constData(), &before), 0);
        ASSERT_EQ(::chmod(item.constData(), c.mode), 0);
        const VLInstallCLIReply reply =
            request(QStringLiteral("app/bin/vantrel_cli"), QStringLiteral("usr/local/bin/vantrel"));
        // Put back before the expectations are checked, so that a failed one cannot affect later
        // cases. The mask drops the file type bits that st_mode also holds, which chmod does not
        // take.
        ASSERT_EQ(::chmod(item.constData(), before.st_mode & 07777), 0);
        EXPECT_FALSE(reply.success);
        EXPECT_TRUE(reply.errorString.contains(QStringLiteral("can be changed by other users")))
            << reply.errorString.toStdString();
        EXPECT_TRUE(reply.errorString.contains(QStringLiteral("cmake --install"))) << "says what to do instead";
        EXPECT_FALSE(QFileInfo(temp.filePath(QStringLiteral("usr/local/bin/vantrel"))).isSymLink());
    }
    // A program in a folder anyone may write to, as the temporary folder is.
    TempDir open;
    QFile program(open.filePath(QStringLiteral("vantrel_cli")));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    // The leading 1 is the sticky bit, as on /tmp. It limits who may delete or rename entries, but
    // the folder still counts as one that others can change.
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 01777), 0);
    EXPECT_TRUE(vl_untrustedSourceReason(QFile::encodeName(program.fileName()), ::geteuid())
                    .contains(QStringLiteral("can be changed by other users")));
    // And the unchanged folder is linked from.
    const VLInstallCLIReply linked =
        request(QStringLiteral("app/bin/vantrel_cli"), QStringLiteral("usr/local/bin/vantrel"));
    // The same request that was refused three times now succeeds, which ties those refusals to the
    // changed modes and shows that they were undone.
    EXPECT_TRUE(linked.success) << linked.errorString.toStdString();
}

// Root only: the folders of a scratch install folder are given to another user or made writable
// by others, which only root can do to the folders of the test. Elsewhere it is skipped.
TEST(InstallerTrust, LinksOnlyToProgramsNobodyButRootCanChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the installer runs as root and trusts only what root owns";
    ScratchInstallFolder scratch;
    ASSERT_TRUE(scratch.isValid());
    // Everything above the scratch folder has to be acceptable already, or the cases that expect a
    // link would fail for reasons outside the test.
    if (const QString reason = untrustedFolderReason(scratch.path()); !reason.isEmpty())
        GTEST_SKIP() << "the folder beside the test program is not one root alone can change: " << reason.toStdString();
    TempDir temp;
    // An owner that is not root; giving files to it is what needs root's rights.
    constexpr uid_t otherUser = 65534;
    // The install folder lies two levels down so that a folder above it, "lib", can be given away
    // without touching anything outside the scratch folder.
    const QString root = scratch.filePath(QStringLiteral("lib/vantrel"));
    // Rebuilds both trees before each case. Otherwise an owner or mode set by one case, or a link
    // it made, would still be there for the next and could decide its result.
    const auto fresh = [&] {
        QDir(scratch.filePath(QStringLiteral("lib"))).removeRecursively();
        // The prefix is removed and not made again, so the cases that are linked also need the
        // installer to create the folders leading to the destination.
        QDir(temp.filePath(QStringLiteral("usr"))).removeRecursively();
        QDir().mkpath(root + QStringLiteral("/bin"));
        QDir().mkpath(root + QStringLiteral("/Resources/git-lfs/bin"));
        QFile program(root + QStringLiteral("/bin/vantrel_cli"));
        EXPECT_TRUE(program.open(QIODevice::WriteOnly));
        program.close();
        // mkpath and open go by the umask, so the modes are set one by one. A group-writable
        // folder anywhere on the way would spoil the cases that expect a link.
        for (const QString &item : {scratch.filePath(QStringLiteral("lib")), root, root + QStringLiteral("/bin"),
                                    root + QStringLiteral("/Resources"), root + QStringLiteral("/Resources/git-lfs"),
                                    root + QStringLiteral("/Resources/git-lfs/bin"), program.fileName()})
            EXPECT_EQ(::chmod(QFile::encodeName(item).constData(), 0755), 0);
    };
    // Gives the path in the bytes that system calls take, starting at the install folder and not
    // at the scratch folder.
    const auto item = [&](const char *relative) { return QFile::encodeName(root + u'/' + QLatin1String(relative)); };
    struct Case {
        const char *name;
        std::function<void()> change;
        const char *source;   // below the install folder
        const char *refusal;  // null: linked
    };
    // Each case alters one thing in an otherwise acceptable tree. A link as the last component is
    // allowed and judged by the program it leads to, so /bin/sh passes and a program in the
    // temporary folder does not. A link as a folder on the way is refused outright.
    const Case cases[] = {
        {"an install folder only root can change", [] {}, "bin/vantrel_cli", nullptr},
        {"a link to the system's program, as git-lfs is",
         [&] { EXPECT_EQ(::symlink("/bin/sh", item("Resources/git-lfs/bin/git-lfs").constData()), 0); },
         "Resources/git-lfs/bin/git-lfs", nullptr},
        {"the install folder writable by its group",
         [&] { EXPECT_EQ(::chmod(QFile::encodeName(root).constData(), 0775), 0); }, "bin/vantrel_cli",
         "can be changed by other users"},
        {"its bin folder writable by anyone", [&] { EXPECT_EQ(::chmod(item("bin").constData(), 0777), 0); },
         "bin/vantrel_cli", "can be changed by other users"},
        {"its bin folder another user's", [&] { EXPECT_EQ(::chown(item("bin").constData(), otherUser, otherUser), 0); },
         "bin/vantrel_cli", "belongs to another user"},
        {"a folder above it another user's",
         [&] {
             // The install folder and all below it still belong to root here. The refusal shows
             // that the check climbs past the install folder.
             EXPECT_EQ(
                 ::chown(QFile::encodeName(scratch.filePath(QStringLiteral("lib"))).constData(), otherUser, otherUser),
                 0);
         },
         "bin/vantrel_cli", "belongs to another user"},
        {"the program another user's",
         [&] { EXPECT_EQ(::chown(item("bin/vantrel_cli").constData(), otherUser, otherUser), 0); }, "bin/vantrel_cli",
         "belongs to another user"},
        {"the program writable by its group", [&] { EXPECT_EQ(::chmod(item("bin/vantrel_cli").constData(), 0775), 0); },
         "bin/vantrel_cli", "can be changed by other users"},
        {"a folder on the way that is a link",
         [&] {
             // The real folder and the copy get root as owner and mode 0755, which leaves the link
             // as the one thing to object to.
             EXPECT_TRUE(QDir().mkpath(root + QStringLiteral("/real")));
             EXPECT_EQ(::chmod(item("real").constData(), 0755), 0);
             EXPECT_TRUE(
                 QFile::copy(root + QStringLiteral("/bin/vantrel_cli"), root + QStringLiteral("/real/vantrel_cli")));
             EXPECT_EQ(::chmod(item("real/vantrel_cli").constData(), 0755), 0);
             EXPECT_EQ(::symlink("real", item("linked").constData()), 0);
         },
         "linked/vantrel_cli", "is a symbolic link"},
        {"a link to a program anyone may replace",
         [&] {
             QFile program(temp.filePath(QStringLiteral("planted")));
             EXPECT_TRUE(program.open(QIODevice::WriteOnly));
             program.close();
             EXPECT_EQ(::symlink(QFile::encodeName(program.fileName()).constData(),
                                 item("Resources/git-lfs/bin/git-lfs").constData()),
                       0);
         },
         "Resources/git-lfs/bin/git-lfs", "can be changed by other users"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: the change has to be made to the rebuilt tree, or the rebuilding
        // would wipe it out.
        fresh();
        c.change();
        VLInstallCLIConfiguration configuration;
        configuration.toolsPrefix = QFile::encodeName(temp.filePath(QStringLiteral("usr/local")));
        configuration.installRoot = QFile::encodeName(root);
        // Here root is the installing user, so files owned by any other id are refused.
        configuration.installerUser = 0;
        // The git-lfs sources are sent to the launcher's destination as well; the names of source
        // and destination need not match.
        const QByteArray destination = configuration.launcherDestination();
        const VLInstallCLIReply reply = vl_handleInstallRequest(item(c.source), destination, configuration);
        if (!c.refusal) {
            EXPECT_TRUE(reply.success) << reply.errorString.toStdString();
            // The new link has to lead to the path that was asked for. With git-lfs that is itself
            // a link, and it is not replaced by /bin/sh behind it.
            EXPECT_EQ(QFile::symLinkTarget(QFile::decodeName(destination)), QFile::decodeName(item(c.source)));
            continue;
        }
        EXPECT_FALSE(reply.success);
        // The text has to name the right cause, since a refusal for another reason would otherwise
        // hide a check that does not work.
        EXPECT_TRUE(reply.errorString.contains(QLatin1String(c.refusal))) << reply.errorString.toStdString();
        EXPECT_TRUE(reply.errorString.contains(QStringLiteral("cmake --install"))) << "says what to do instead";
        EXPECT_FALSE(QFileInfo(QFile::decodeName(destination)).isSymLink()) << "nothing was linked";
    }
}

TEST_F(InstallerTest, TheProgramAnswersEachRequestLineAndEndsWithItsInput)
{
    QProcess installer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This variable turns the installer away from the real tools folder, so the test changes
    // nothing on the machine.
    environment.insert(QStringLiteral("VANTREL_TOOLS_PREFIX"), temp.filePath(QStringLiteral("usr/local")));
    // If the tests were themselves started through pkexec, the inherited variable would make the
    // installer ignore the prefix set above.
    environment.remove(QStringLiteral("PKEXEC_UID"));
    installer.setProcessEnvironment(environment);
    installer.start(QStringLiteral(VANTREL_INSTALL_CLI), {});
    ASSERT_TRUE(installer.waitForStarted());
    // The install folder of the built installer is the build tree; the launcher lies in it.
    const QString launcher = QFileInfo(QStringLiteral(VANTREL_LAUNCHER)).canonicalFilePath();
    const QString destination = temp.filePath(QStringLiteral("usr/local/bin/vantrel"));
    // The first request makes the link. The second names a source outside the install folder and
    // the third has no source, and both are aimed at that same link so that it can be checked
    // afterwards.
    const QJsonObject requests[] = {
        {{QStringLiteral("sourcePath"), launcher}, {QStringLiteral("destinationPath"), destination}},
        {{QStringLiteral("sourcePath"), QStringLiteral("/etc/passwd")},
         {QStringLiteral("destinationPath"), destination}},
        {{QStringLiteral("destinationPath"), destination}},
    };
    // Compact JSON has no line breaks, so the added one marks the end of a request.
    for (const QJsonObject &request : requests)
        installer.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // The installer reads until its input ends. Without this it would go on waiting for a request
    // and the wait below would time out.
    installer.closeWriteChannel();
    ASSERT_TRUE(installer.waitForFinished(10000));
    EXPECT_EQ(installer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(installer.exitCode(), 0) << "the end of the input ends the installer";

    // Trimming removes the last line break, which would otherwise give a fourth, empty entry.
    const QList<QByteArray> lines = installer.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QJsonObject linked = QJsonDocument::fromJson(lines.at(0)).object();
    EXPECT_TRUE(linked.value(QStringLiteral("success")).toBool());
    // On success the key is left out altogether, not sent with an empty text.
    EXPECT_FALSE(linked.contains(QStringLiteral("errorString")));
    for (int index : {1, 2}) {
        const QJsonObject refused = QJsonDocument::fromJson(lines.at(index)).object();
        // The default is true, so a reply that lacks the key, or is no JSON at all, fails here
        // instead of passing for a refusal.
        EXPECT_FALSE(refused.value(QStringLiteral("success")).toBool(true)) << index;
        EXPECT_FALSE(refused.value(QStringLiteral("errorString")).toString().isEmpty()) << index;
    }
    EXPECT_EQ(QFileInfo(destination).symLinkTarget(), launcher) << "the refused source did not replace the link";
}

TEST_F(InstallerTest, UnderPkexecTheFixedPrefixHolds)
{
    QProcess installer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTREL_TOOLS_PREFIX"), temp.filePath(QStringLiteral("usr/local")));
    // pkexec sets this variable to the id of the user who called it. Its presence makes the
    // installer drop the prefix taken from the environment, as a caller could otherwise choose
    // where a program with root's rights writes.
    environment.insert(QStringLiteral("PKEXEC_UID"), QStringLiteral("1000"));
    installer.setProcessEnvironment(environment);
    installer.start(QStringLiteral(VANTREL_INSTALL_CLI), {});
    ASSERT_TRUE(installer.waitForStarted());
    // A removal of a path under the test's prefix, which is no tools prefix for this installer.
    const QJsonObject request{{QStringLiteral("sourcePath"), QString()},
                              {QStringLiteral("destinationPath"), temp.filePath(QStringLiteral("usr/local/bin/x"))}};
    installer.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    installer.closeWriteChannel();
    ASSERT_TRUE(installer.waitForFinished(10000));
    const QJsonObject reply = QJsonDocument::fromJson(installer.readAllStandardOutput().trimmed()).object();
    EXPECT_FALSE(reply.value(QStringLiteral("success")).toBool(true));
    // The wording belongs to a refused removal, which shows that the empty source was understood
    // as one.
    EXPECT_TRUE(reply.value(QStringLiteral("errorString")).toString().contains(QStringLiteral("does not remove")));
}

TEST(CommandLineLauncher, TurnsItsArgumentIntoAnOpenRepositoryLink)
{
    struct Case {
        QStringList arguments;
        QString workingDirectory;
        int status;
        QString link;
        bool printsUsage;
    };
    const QString home = QStringLiteral("/home/a");
    // The link is a fixed start followed by the absolute path, whose own slash makes the double
    // one. Dots and doubled slashes are resolved before encoding. Only the first argument counts,
    // so "--help" in second place is ignored. A relative path without a working directory ends
    // with status 1 and no link.
    const Case cases[] = {
        {{QStringLiteral("proj")},
         QStringLiteral("/Users/a/src"),
         0,
         QStringLiteral("vantrel-mac://openRepo//Users/a/src/proj"),
         false},
        {{QStringLiteral("../x")},
         QStringLiteral("/Users/a/src"),
         0,
         QStringLiteral("vantrel-mac://openRepo//Users/a/x"),
         false},
        {{}, QStringLiteral("/Users/a/src"), 0, QStringLiteral("vantrel-mac://openRepo//Users/a/src"), false},
        {{QStringLiteral("/tmp/My Repo")},
         QStringLiteral("/Users/a"),
         0,
         QStringLiteral("vantrel-mac://openRepo//tmp/My%20Repo"),
         false},
        {{QStringLiteral("/tmp//a/./b/")},
         QStringLiteral("/"),
         0,
         QStringLiteral("vantrel-mac://openRepo//tmp/a/b"),
         false},
        {{QStringLiteral("/tmp/100%/é#?")},
         QStringLiteral("/"),
         0,
         QStringLiteral("vantrel-mac://openRepo//tmp/100%25/%C3%A9%23%3F"),
         false},
        {{QStringLiteral("--help"), QStringLiteral("extra")}, QStringLiteral("/Users/a"), 0, QString(), true},
        {{QStringLiteral("extra"), QStringLiteral("--help")},
         QStringLiteral("/Users/a"),
         0,
         QStringLiteral("vantrel-mac://openRepo//Users/a/extra"),
         false},
        {{QStringLiteral("proj")}, QString(), 1, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString() + " in " + c.workingDirectory.toStdString());
        const VLLauncherOutcome outcome = vl_launcherOutcome(c.arguments, c.workingDirectory, home);
        EXPECT_EQ(outcome.exitStatus, c.status);
        EXPECT_EQ(outcome.linkURL, c.link);
        EXPECT_EQ(outcome.output.startsWith(QStringLiteral("usage: vantrel [path] [--help]\n\n")), c.printsUsage);
        if (!c.link.isEmpty()) {
            // The cut falls between the two slashes, so the path keeps its leading one.
            const QString escaped = c.link.mid(QStringLiteral("vantrel-mac://openRepo/").size());
            // Decoding once must give the plain path: "100%" is sent as "100%25", and encoding it
            // twice would give "100%2525". With no argument value(0) is empty, and cleanPath drops
            // the slash left after the working directory.
            EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(escaped.toUtf8())),
                      QDir::cleanPath(c.arguments.value(0).startsWith(u'/')
                                          ? c.arguments.value(0)
                                          : c.workingDirectory + u'/' + c.arguments.value(0)))
                << "decoded once it is the path again";
        }
    }
}

TEST(CommandLineLauncher, TheProgramHandsTheLinkToTheApplicationBesideIt)
{
    TempDir temp;
    // A copy of the launcher with a stand-in application beside it that writes down its argument.
    const QString launcher = temp.filePath(QStringLiteral("vantrel_cli"));
    // The copy keeps the permissions and so can be run. It has to be a copy because the launcher
    // looks for the application in its own folder.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VANTREL_LAUNCHER), launcher));
    const QString record = temp.filePath(QStringLiteral("argument"));
    QFile application(temp.filePath(QStringLiteral("Vantrel")));
    ASSERT_TRUE(application.open(QIODevice::WriteOnly));
    // The argument goes to a second file that is then renamed. The test waits for the name to
    // appear, and a rename makes it appear with its content complete.
    application.write(
        QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'\n").arg(record).toUtf8());
    // Linux refuses to run a file that is still open for writing, so this has to come before the
    // launcher starts it.
    application.close();
    application.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(temp.filePath(QStringLiteral("My Repo")));

    QProcess process;
    // The argument below is relative, so the launcher has to find the repository from this folder.
    process.setWorkingDirectory(temp.path());
    process.start(launcher, {QStringLiteral("My Repo")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    QFile written(record);
    // The launcher's end does not mean that the application has finished writing, so the file is
    // waited for.
    ASSERT_TRUE(waitUntil([&written] { return written.exists(); })) << "the application was started";
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The space has to arrive encoded and as part of one argument. The path is compared with links
    // resolved, in case the temporary folder is reached through one.
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              vl_openRepositoryLinkForPath(QFileInfo(temp.filePath(QStringLiteral("My Repo"))).canonicalFilePath()));

    process.start(launcher, {QStringLiteral("--help")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    // The help text is compared in full, so any change to its wording has to be made here too.
    EXPECT_EQ(process.readAllStandardOutput(),
              QByteArray("usage: vantrel [path] [--help]\n\nLaunches the Vantrel app to the repository at the given "
                         "path. Assumes the current working directory if nothing is passed in.\n"));
}
