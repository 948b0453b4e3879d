#include "GitEngine/VLCloneDestination.h"
#include "GitEngine/VLExclusiveGitConnection.h"

#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngine/VLTask.h"
#include "GitEngineTestSupport.h"
#include "SubmoduleTestSupport.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace {

using CloneProgress = VLExclusiveGitConnection::CloneProgress;

class CloneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        origin.commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
        origin.commit(QStringLiteral("second"), {{QStringLiteral("src/main.c"), "int main(void) { return 0; }\n"}});
        ASSERT_TRUE(QDir().mkpath(destinationPath()));
    }

    QString destinationPath() const { return temp.filePath(QStringLiteral("clone")); }
    QString originURL() const { return QUrl::fromLocalFile(origin.path()).toString(); }

    // The clone as the clone runner runs it: an exclusive operation of the new folder's repository.
    rx::Signal<CloneProgress> clone(const QString &URL, UpdateLog *log = nullptr)
    {
        repository = tracked(VLRepository::create(QUrl::fromLocalFile(destinationPath())));
        EXPECT_NE(repository, nullptr);
        repository->setDefaultRemoteURLString(URL);
        return repository->createExclusiveOperation([URL, log](const VLExclusiveGitConnectionPtr &connection) {
            if (log)
                log->follow(connection);
            return connection->cloneFromURLString(URL);
        });
    }

    // The server: "server/app.git" with the submodule "lib" of the URL (relative ones are relative
    // to app.git's URL), and "server/lib.git" beside it. Returns the library's commit.
    QString serveAppWithSubmoduleURL(const QString &submoduleURL)
    {
        GitFixture library = GitFixture::init(temp.filePath(QStringLiteral("work/lib")));
        library.commit(QStringLiteral("library"), {{QStringLiteral("lib.c"), "void lib(void) {}\n"}});
        GitFixture::init(temp.filePath(QStringLiteral("server/lib.git")), true);
        library.git({QStringLiteral("push"), QStringLiteral("-q"), temp.filePath(QStringLiteral("server/lib.git")),
                     QStringLiteral("main")});

        GitFixture app = GitFixture::init(temp.filePath(QStringLiteral("work/app")));
        app.commit(QStringLiteral("app"), {{QStringLiteral("app.c"), "int main(void) { return 0; }\n"}});
        app.git({QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                 QStringLiteral("--quiet"), QStringLiteral("add"), QStringLiteral("--"), library.path(),
                 QStringLiteral("lib")});
        app.git({QStringLiteral("config"), QStringLiteral("-f"), QStringLiteral(".gitmodules"),
                 QStringLiteral("submodule.lib.url"), submoduleURL});
        app.commit(QStringLiteral("with lib"));
        GitFixture::init(temp.filePath(QStringLiteral("server/app.git")), true);
        app.git({QStringLiteral("push"), QStringLiteral("-q"), temp.filePath(QStringLiteral("server/app.git")),
                 QStringLiteral("main")});
        return library.head();
    }
    QString appURL() const { return QUrl::fromLocalFile(temp.filePath(QStringLiteral("server/app.git"))).toString(); }

    TempDir temp;
    GitFixture origin = GitFixture::init(temp.filePath(QStringLiteral("origin")));
    VLRepositoryPtr repository;
};

}  // namespace

TEST_F(CloneTest, ClonesIntoTheEmptyFolderWithProgressThatOnlyGrows)
{
    UpdateLog log;
    const std::vector<CloneProgress> progress = valuesOf(clone(originURL(), &log));

    GitFixture cloned(destinationPath());
    EXPECT_EQ(cloned.head(), origin.head());
    EXPECT_EQ(cloned.readFile(QStringLiteral("README")), "hello\n");
    EXPECT_EQ(cloned.git({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}).text(),
              originURL());

    ASSERT_FALSE(progress.empty()) << "git's progress lines gave no report";
    double previous = 0;
    for (const auto &[fraction, status] : progress) {
        EXPECT_GE(fraction, previous) << "the fraction went back to " << fraction << " at \"" << status.toStdString()
                                      << "\"";
        EXPECT_LE(fraction, 1.0 + 1e-9);
        previous = fraction;
        const bool namesStep = status.contains(QLatin1String("Compressing objects:"))
            || status.contains(QLatin1String("Receiving objects:"))
            || status.contains(QLatin1String("Resolving deltas:"));
        EXPECT_TRUE(namesStep) << "a status text that names no step: \"" << status.toStdString() << "\"";
    }
    // Without deltas to resolve, receiving the objects ends the clone's steps.
    EXPECT_GE(std::get<0>(progress.back()), 0.8 - 1e-9) << "the last report is not the end";
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const CloneProgress &report) {
        return std::get<1>(report).startsWith(QLatin1String("Receiving objects:"));
    })) << "no report carried a \"Receiving objects:\" line";

    // The clone's own updates before the submodule update's, the work tree's last.
    const QStringList updates = log.sent();
    ASSERT_GE(updates.size(), 4) << updates.join(u' ').toStdString();
    EXPECT_EQ(updates.mid(0, 3),
              (QStringList{QStringLiteral("HEAD"), QStringLiteral("fetchCompleted"), QStringLiteral("branches")}))
        << updates.join(u' ').toStdString();
    EXPECT_EQ(updates.last(), QStringLiteral("workingDirectory")) << updates.join(u' ').toStdString();
}

TEST_F(CloneTest, RefusesAFolderThatHoldsAnythingAndLeavesItAlone)
{
    // A hidden file counts: the folder is the user's.
    for (const QString &name : {QStringLiteral("notes.txt"), QStringLiteral(".hidden")}) {
        SCOPED_TRACE(name.toStdString());
        QDir(destinationPath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(destinationPath()));
        QFile file(QDir(destinationPath()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine\n");
        file.close();

        const Error error = errorOf(clone(originURL()));
        EXPECT_EQ(error.domain(), ErrorPOSIXDomain);
        EXPECT_EQ(error.code(), ENOTEMPTY);
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String("is not empty")))
            << error.localizedDescription().toStdString();
        EXPECT_EQ(QDir(destinationPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{name})
            << "the folder was changed";
    }
}

TEST_F(CloneTest, AFailingCloneRemovesOnlyAFolderItMadeItself)
{
    // The user's own empty folder stays.
    const QString failingURL = QUrl::fromLocalFile(temp.filePath(QStringLiteral("no-such-repository"))).toString();
    EXPECT_EQ(errorOf(clone(failingURL)).domain(), VLRepositoryErrorDomain);
    EXPECT_TRUE(QFileInfo(destinationPath()).isDir()) << "the user's empty folder was removed";

    // Without a folder the clone makes one, and clones into it.
    ASSERT_TRUE(QDir().rmdir(destinationPath()));
    valuesOf(clone(originURL()));
    EXPECT_EQ(GitFixture(destinationPath()).head(), origin.head());
    EXPECT_FALSE(repository->fileLocation()->isMissing());
    EXPECT_EQ(repository->fileLocation()->fileReferencePath(), destinationPath());
}

TEST_F(CloneTest, AFailingCloneRemovesTheFolderGitLeftEmpty)
{
    ASSERT_TRUE(QDir().rmdir(destinationPath()));  // the clone makes it
    UpdateLog log;
    const Error error =
        errorOf(clone(QUrl::fromLocalFile(temp.filePath(QStringLiteral("no-such-repository"))).toString(), &log));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    EXPECT_FALSE(QFileInfo::exists(destinationPath())) << "the empty folder is still there";
    EXPECT_EQ(log.sent(), QStringList{QStringLiteral("workingDirectory")})
        << "a failed clone only sends the work tree's update";
}

TEST_F(CloneTest, AFailedClonesErrorHoldsNoCredentialOfTheURL)
{
    const Error error = errorOf(clone(QStringLiteral("http://ada:tok3n@127.0.0.1:1/ada/notes.git")));
    ASSERT_FALSE(error.isNull());
    // Everything the error carries, its underlying errors and the task it keeps included.
    QStringList texts;
    std::function<void(const Error &)> collect = [&](const Error &each) {
        texts << qrv_description(each);
        const QVariantMap info = each.userInfo();
        for (auto entry = info.cbegin(); entry != info.cend(); ++entry) {
            const QVariant &value = entry.value();
            if (value.canConvert<Error>() && value.metaType() == QMetaType::fromType<Error>())
                collect(value.value<Error>());
            else if (value.metaType() == QMetaType::fromType<std::shared_ptr<VLTask>>())
                texts << value.value<std::shared_ptr<VLTask>>()->arguments()
                      << value.value<std::shared_ptr<VLTask>>()->description();
            else if (value.canConvert<QStringList>())
                texts << value.toStringList();
            else
                texts << value.toString();
        }
    };
    collect(error);
    EXPECT_FALSE(texts.join(u'\n').contains(QStringLiteral("tok3n"))) << texts.join(u'\n').toStdString();
}

TEST_F(CloneTest, CommandTransportsStayOffWhateverTheConfigurationAllows)
{
    // A user configuration that allows every transport, the command transport among them.
    const QString configuration = temp.filePath(QStringLiteral("allow-all.gitconfig"));
    QFile file(configuration);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[protocol]\n\tallow = always\n");
    file.close();
    const QByteArray saved = qgetenv("GIT_CONFIG_GLOBAL");
    qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(configuration));
    const QString marker = temp.filePath(QStringLiteral("command-ran"));
    const Error error = errorOf(clone(QStringLiteral("ext::sh -c touch% ") + marker));
    qputenv("GIT_CONFIG_GLOBAL", saved);
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(QFile::exists(marker)) << "the clone URL ran a command";
    EXPECT_EQ(vl_cloneAllowedProtocols(), QStringLiteral("file:git:http:https:ssh"));
}

TEST_F(CloneTest, AURLThatLooksLikeAnOptionIsNoOption)
{
    const QString marker = temp.filePath(QStringLiteral("command-ran"));
    const Error error = errorOf(clone(QStringLiteral("--upload-pack=touch ") + marker));
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(QFile::exists(marker)) << "the URL was read as an option";
}

TEST_F(CloneTest, ClonesTheSubmodulesOfARelativeURL)
{
    const LocalTransportsAllowed localTransports(temp);
    const QString libraryCommit = serveAppWithSubmoduleURL(QStringLiteral("../lib.git"));
    valuesOf(clone(appURL()));

    GitFixture cloned(destinationPath());
    EXPECT_EQ(cloned.readFile(QStringLiteral("lib/lib.c")), "void lib(void) {}\n")
        << "the submodule is not checked out";
    EXPECT_EQ(GitFixture(cloned.filePath(QStringLiteral("lib"))).head(), libraryCommit);
}

TEST_F(CloneTest, ASubmoduleThatCannotBeClonedFailsTheCloneAndKeepsTheFolder)
{
    const LocalTransportsAllowed localTransports(temp);
    serveAppWithSubmoduleURL(QStringLiteral("../no-such-lib.git"));
    UpdateLog log;
    const Error error = errorOf(clone(appURL(), &log));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    EXPECT_EQ(qrv_problemLevel(error), -1) << "a submodule failure is a warning";
    EXPECT_EQ(GitFixture(destinationPath()).readFile(QStringLiteral("app.c")), "int main(void) { return 0; }\n")
        << "the cloned files are gone";
    EXPECT_EQ(log.sent().value(0), QStringLiteral("HEAD"));
    EXPECT_EQ(log.sent().last(), QStringLiteral("workingDirectory"));
}
