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

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A tools prefix and an install folder of the test's own, as the installer sees them.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(temp.filePath(QStringLiteral("usr/local")));
        QDir().mkpath(temp.filePath(QStringLiteral("app/bin")));
        writeFile(QStringLiteral("app/bin/vantrel_cli"));
        writeFile(QStringLiteral("app/bin/git-lfs"));
        configuration.toolsPrefix = QFile::encodeName(temp.filePath(QStringLiteral("usr/local")));
        configuration.installRoot = QFile::encodeName(temp.filePath(QStringLiteral("app")));
    }

    void writeFile(const QString &relativePath) const
    {
        QFile file(temp.filePath(relativePath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    QByteArray path(const QString &relativePath) const { return QFile::encodeName(temp.filePath(relativePath)); }
    QString linkTarget(const QString &relativePath) const
    {
        return QFileInfo(temp.filePath(relativePath)).symLinkTarget();
    }
    VLInstallCLIReply request(const QString &source, const QString &destination) const
    {
        return vl_handleInstallRequest(source.isEmpty() ? QByteArray() : path(source), path(destination),
                                       configuration);
    }

    TempDir temp;
    VLInstallCLIConfiguration configuration;
};

}  // namespace

TEST_F(InstallerTest, LinksTheToolsCreatingTheFolderAndReplacingWhatWasThere)
{
    const VLInstallCLIReply launcher =
        request(QStringLiteral("app/bin/vantrel_cli"), QStringLiteral("usr/local/bin/vantrel"));
    EXPECT_TRUE(launcher.success) << launcher.errorString.toStdString();
    EXPECT_EQ(linkTarget(QStringLiteral("usr/local/bin/vantrel")), temp.filePath(QStringLiteral("app/bin/vantrel_cli")))
        << "the missing bin folder was made";

    writeFile(QStringLiteral("usr/local/bin/git-lfs"));  // an older program in the way
    const VLInstallCLIReply lfs = request(QStringLiteral("app/bin/git-lfs"), QStringLiteral("usr/local/bin/git-lfs"));
    EXPECT_TRUE(lfs.success) << lfs.errorString.toStdString();
    EXPECT_EQ(linkTarget(QStringLiteral("usr/local/bin/git-lfs")), temp.filePath(QStringLiteral("app/bin/git-lfs")));
}

TEST_F(InstallerTest, RefusesEveryOtherDestinationAndSourcesOutsideTheInstallFolder)
{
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
        const VLInstallCLIReply reply = vl_handleInstallRequest(c.source, c.destination, configuration);
        EXPECT_FALSE(reply.success);
        EXPECT_FALSE(reply.errorString.isEmpty());
        const QFileInfo destination(QFile::decodeName(c.destination));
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
    EXPECT_FALSE(QFileInfo(temp.filePath(QStringLiteral("usr/local/etc/vantrel"))).isSymLink());
}

TEST_F(InstallerTest, RemovesOnlyTheEarlierEditionsLinks)
{
    QDir().mkpath(temp.filePath(QStringLiteral("usr/local/bin")));
    QDir().mkpath(temp.filePath(QStringLiteral("usr/local/share/tools")));
    writeFile(QStringLiteral("usr/local/bin/plain"));
    struct Case {
        const char *name;
        QString link;    // made when the target is set
        QString target;  // stored as written
        bool removed;
    };
    const Case cases[] = {
        {"an absolute link into the old bundle", QStringLiteral("usr/local/bin/old-git"),
         QStringLiteral("/Applications/Vantrel.app/Contents/Resources/git/bin/git"), true},
        {"a relative link into it, in a nested folder", QStringLiteral("usr/local/share/tools/x"),
         QStringLiteral("../Vantrel.app/x"), true},
        {"a link into another bundle", QStringLiteral("usr/local/bin/desktop"),
         QStringLiteral("/Applications/Vantrel Desktop.app/x"), false},
        {"a component that only ends in the name", QStringLiteral("usr/local/bin/my"),
         QStringLiteral("/opt/MyVantrel.app/x"), false},
        {"a plain file", QStringLiteral("usr/local/bin/plain"), QString(), false},
        {"nothing there", QStringLiteral("usr/local/bin/missing"), QString(), false},
    };
    for (const Case &c : cases) {
        if (!c.target.isEmpty()) {
            ASSERT_EQ(::symlink(QFile::encodeName(c.target).constData(), path(c.link).constData()), 0);
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VLInstallCLIReply reply = request(QString(), c.link);
        EXPECT_EQ(reply.success, c.removed) << reply.errorString.toStdString();
        EXPECT_EQ(reply.errorString.isEmpty(), c.removed);
        const bool present = QFileInfo(temp.filePath(c.link)).isSymLink() || QFileInfo::exists(temp.filePath(c.link));
        EXPECT_EQ(present, !c.removed && c.link != QStringLiteral("usr/local/bin/missing"));
    }
}

TEST_F(InstallerTest, TheProgramAnswersEachRequestLineAndEndsWithItsInput)
{
    QProcess installer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTREL_TOOLS_PREFIX"), temp.filePath(QStringLiteral("usr/local")));
    environment.remove(QStringLiteral("PKEXEC_UID"));
    installer.setProcessEnvironment(environment);
    installer.start(QStringLiteral(VANTREL_INSTALL_CLI), {});
    ASSERT_TRUE(installer.waitForStarted());
    // The install folder of the built installer is the build tree; the launcher lies in it.
    const QString launcher = QFileInfo(QStringLiteral(VANTREL_LAUNCHER)).canonicalFilePath();
    const QString destination = temp.filePath(QStringLiteral("usr/local/bin/vantrel"));
    const QJsonObject requests[] = {
        {{QStringLiteral("sourcePath"), launcher}, {QStringLiteral("destinationPath"), destination}},
        {{QStringLiteral("sourcePath"), QStringLiteral("/etc/passwd")},
         {QStringLiteral("destinationPath"), destination}},
        {{QStringLiteral("destinationPath"), destination}},
    };
    for (const QJsonObject &request : requests)
        installer.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    installer.closeWriteChannel();
    ASSERT_TRUE(installer.waitForFinished(10000));
    EXPECT_EQ(installer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(installer.exitCode(), 0) << "the end of the input ends the installer";

    const QList<QByteArray> lines = installer.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QJsonObject linked = QJsonDocument::fromJson(lines.at(0)).object();
    EXPECT_TRUE(linked.value(QStringLiteral("success")).toBool());
    EXPECT_FALSE(linked.contains(QStringLiteral("errorString")));
    for (int index : {1, 2}) {
        const QJsonObject refused = QJsonDocument::fromJson(lines.at(index)).object();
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
            const QString escaped = c.link.mid(QStringLiteral("vantrel-mac://openRepo/").size());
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
    ASSERT_TRUE(QFile::copy(QStringLiteral(VANTREL_LAUNCHER), launcher));
    const QString record = temp.filePath(QStringLiteral("argument"));
    QFile application(temp.filePath(QStringLiteral("Vantrel")));
    ASSERT_TRUE(application.open(QIODevice::WriteOnly));
    application.write(
        QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'\n").arg(record).toUtf8());
    application.close();
    application.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(temp.filePath(QStringLiteral("My Repo")));

    QProcess process;
    process.setWorkingDirectory(temp.path());
    process.start(launcher, {QStringLiteral("My Repo")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    QFile written(record);
    ASSERT_TRUE(waitUntil([&written] { return written.exists(); })) << "the application was started";
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              vl_openRepositoryLinkForPath(QFileInfo(temp.filePath(QStringLiteral("My Repo"))).canonicalFilePath()));

    process.start(launcher, {QStringLiteral("--help")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput(),
              QByteArray("usage: vantrel [path] [--help]\n\nLaunches the Vantrel app to the repository at the given "
                         "path. Assumes the current working directory if nothing is passed in.\n"));
}
