/*
 * Exercises how a VLGitConnection lists submodules, maps them by path, looks one up and reads its
 * status, all against real repositories built in a temporary folder. The fixture builds the
 * repositories before each of its tests; a test then changes the work tree, index or configuration
 * and opens a connection. Results arrive as streams, which valuesOf, firstValueOf and errorOf turn
 * into plain values to compare. Expected values are cross-checked against git's own output or
 * libgit2's own status call where that is possible. The last tests cover failures: an unreadable
 * submodule, a broken .gitmodules and a split index.
 */
#include "GitEngine/VLGitConnection.h"

#include "GitEngine/VLGitErrorDomain.h"
#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngineTestSupport.h"
#include "TempDir.h"

#include <QFile>

#include <functional>

namespace {

// A parent repository with two submodules: "lib" at "lib" (a plain repository), and
// "vendored-lib" at "vendor/lib", which has a submodule of its own ("inner", checked out too).
class SubmodulesTest : public ::testing::Test {
protected:
    // Order matters here: a submodule source needs a commit before it can be added, and library
    // must already contain inner when parent adds it, since parent records the library commit of
    // that moment.
    void SetUp() override
    {
        const GitFixture plain = GitFixture::init(temp.filePath(QStringLiteral("plain")));
        plain.commit(QStringLiteral("plain"), {{QStringLiteral("README"), "plain\n"}});
        const GitFixture inner = GitFixture::init(temp.filePath(QStringLiteral("inner")));
        inner.commit(QStringLiteral("inner"), {{QStringLiteral("inner.txt"), "inner\n"}});
        library.commit(QStringLiteral("library"), {{QStringLiteral("README"), "library\n"}});
        // Git refuses to clone submodules over the file transport by default, so each command that
        // clones one allows it for itself with -c. The relative URL resolves to the sibling folder
        // in the temporary directory.
        library.git(
            args({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", "--", "../inner", "inner"}));
        library.commit(QStringLiteral("with inner"));

        parent.commit(QStringLiteral("parent"), {{QStringLiteral("app.txt"), "app\n"}});
        parent.git(args({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", "--", "../plain", "lib"}));
        parent.git(args({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", "--name", "vendored-lib",
                         "--", "../library", "vendor/lib"}));
        // Adding a submodule clones only that one level. The recursive update is what checks out
        // inner inside vendor/lib, which the nested tests rely on.
        parent.git(
            args({"-c", "protocol.file.allow=always", "submodule", "--quiet", "update", "--init", "--recursive"}));
        parent.commit(QStringLiteral("submodules"));
        ASSERT_TRUE(QFile::exists(parent.filePath(QStringLiteral("vendor/lib/inner/inner.txt"))))
            << "the nested submodule is checked out";
    }

    // Builds a new connection on each call, so a test can change the repository first and then
    // connect to the changed state.
    VLGitConnectionPtr connect() { return VLGitConnection::create(repositoryFor(parent)); }

    // libgit2 keeps ownership of the returned string; the conversion to QString copies it, so the
    // result may outlive the handle.
    static QString nameOf(const VLGitSubmoduleHandle &submodule)
    {
        return QString::fromUtf8(git_submodule_name(submodule.get()));
    }
    static QString pathOf(const VLGitSubmoduleHandle &submodule)
    {
        return QString::fromUtf8(git_submodule_path(submodule.get()));
    }

    // Must stay the first member: the initializers of library and parent use it, and members are
    // initialized in declaration order.
    TempDir temp;
    GitFixture library = GitFixture::init(temp.filePath(QStringLiteral("library")));
    GitFixture parent = GitFixture::init(temp.filePath(QStringLiteral("parent")));
};

}  // namespace

TEST_F(SubmodulesTest, ListsTheRepositorysOwnSubmodulesWithTheirPaths)
{
    const auto connection = connect();
    const auto submodules = valuesOf(connection->submodules());
    QStringList listed;
    // Name and path are joined so that one comparison covers both, and vendored-lib shows that
    // neither is derived from the other.
    for (const auto &submodule : submodules)
        listed << nameOf(submodule) + u'@' + pathOf(submodule);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("lib@lib"), QStringLiteral("vendored-lib@vendor/lib")}))
        << "the nested submodule inner is not the parent's";

    // The map is keyed by path, not by name, so the submodule named vendored-lib is found under
    // vendor/lib.
    const auto byPath = firstValueOf(connection->submodulesByPath());
    ASSERT_TRUE(byPath.has_value());
    EXPECT_EQ(byPath->keys(), (QStringList{QStringLiteral("lib"), QStringLiteral("vendor/lib")}));
    EXPECT_EQ(nameOf(byPath->value(QStringLiteral("vendor/lib"))), QStringLiteral("vendored-lib"));

    // Disposing after the first submodule ends the list there.
    EXPECT_EQ(valuesOf(connection->submodules().take(1)).size(), 1u);
}

TEST_F(SubmodulesTest, ListsASubmoduleThatOnlyTheIndexRecords)
{
    // A gitlink without a .gitmodules entry: libgit2 knows it by its path.
    const QString SHA = library.head();
    // Mode 160000 marks an index entry as a commit of another repository. Writing it with
    // --cacheinfo touches only the index: no folder bare-link is checked out and .gitmodules stays
    // as it was. The temporary UTF-8 buffer lives until the end of the statement, so the pointer
    // passed on remains valid for the call.
    parent.git(args(
        {"update-index", "--add", "--cacheinfo", QStringLiteral("160000,%1,bare-link").arg(SHA).toUtf8().constData()}));
    QStringList listed;
    for (const auto &submodule : valuesOf(connect()->submodules()))
        listed << nameOf(submodule) + u'@' + pathOf(submodule);
    EXPECT_EQ(listed,
              (QStringList{QStringLiteral("bare-link@bare-link"), QStringLiteral("lib@lib"),
                           QStringLiteral("vendored-lib@vendor/lib")}));
}

TEST_F(SubmodulesTest, ListsWhatGitLists)
{
    // ".gitmodules" names a submodule the index does not hold, and a folder whose ".git" is no
    // repository sits where ".gitmodules" puts another.
    parent.git(args({"config", "-f", ".gitmodules", "submodule.ghost.path", "ghost"}));
    parent.git(args({"config", "-f", ".gitmodules", "submodule.ghost.url", "../ghost"}));
    parent.git(args({"config", "-f", ".gitmodules", "submodule.fake.path", "fake"}));
    parent.git(args({"config", "-f", ".gitmodules", "submodule.fake.url", "../fake"}));
    parent.writeFile(QStringLiteral("fake/.git"), "not a repository\n");
    parent.writeFile(QStringLiteral("fake/file.txt"), "file\n");

    QStringList fromGit;
    // Each line starts with a status character, 40 hex digits and a space, 42 characters in all.
    // From there "lib (heads/x)" remains, and the first space-separated section gives "lib". This
    // holds because no path here contains a space.
    for (const QString &line : parent.git(args({"submodule", "status"})).text().split(u'\n', Qt::SkipEmptyParts))
        fromGit << line.mid(42).section(u' ', 0, 0);
    QStringList listed;
    for (const auto &submodule : valuesOf(connect()->submodules()))
        listed << pathOf(submodule);
    EXPECT_EQ(listed, fromGit);
    // Spells out the paths as well, because the comparison with git would also pass if both lists
    // were empty.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("lib"), QStringLiteral("vendor/lib")}));
}

TEST_F(SubmodulesTest, LooksUpASubmoduleByItsPath)
{
    const auto connection = connect();
    // The result is optional twice: the outer level tells whether a value was sent, the inner one
    // whether a submodule has that path. Hence the two checks and the double dereference below.
    const auto vendored = firstValueOf(connection->submoduleWithPath(QStringLiteral("vendor/lib")));
    ASSERT_TRUE(vendored.has_value() && vendored->has_value());
    EXPECT_EQ(nameOf(**vendored), QStringLiteral("vendored-lib"));
    // In turn: the folder above a submodule, a submodule's name that is not its path, an ordinary
    // file, a submodule of a submodule, and the empty path. Each must send a value that holds
    // nothing, rather than fail or send no value. The name matters because libgit2's own lookup
    // accepts names as well as paths.
    for (const char *path : {"vendor", "vendored-lib", "app.txt", "vendor/lib/inner", ""}) {
        const auto none = firstValueOf(connection->submoduleWithPath(QString::fromUtf8(path)));
        ASSERT_TRUE(none.has_value()) << path;
        EXPECT_FALSE(none->has_value()) << path << " is no submodule of the parent";
    }
}

TEST(Submodules, ARepositoryWithoutSubmodulesHasNone)
{
    TempDir temp;
    const GitFixture plain = GitFixture::init(temp.filePath(QStringLiteral("plain")));
    // Connects before the first commit, when HEAD points to a branch that does not exist yet;
    // listing must cope with having no HEAD tree.
    const auto emptyConnection = VLGitConnection::create(repositoryFor(plain));
    EXPECT_TRUE(valuesOf(emptyConnection->submodules()).empty()) << "a repository without commits";
    plain.commit(QStringLiteral("first"));
    const auto connection = VLGitConnection::create(repositoryFor(plain));
    EXPECT_TRUE(valuesOf(connection->submodules()).empty());
    const auto byPath = firstValueOf(connection->submodulesByPath());
    ASSERT_TRUE(byPath.has_value()) << "an empty dictionary is still sent";
    EXPECT_TRUE(byPath->isEmpty());
}

namespace {

// The four location flags of a submodule that is committed, staged, configured and checked out.
// They make 1 + 2 + 4 + 8 = 15, and an unchanged submodule has exactly this status; changes add
// further bits.
const unsigned int present = GIT_SUBMODULE_STATUS_IN_HEAD | GIT_SUBMODULE_STATUS_IN_INDEX
    | GIT_SUBMODULE_STATUS_IN_CONFIG | GIT_SUBMODULE_STATUS_IN_WD;

// The status libgit2's own call gives. It leaks memory for submodules that have submodules, so it
// serves as the reference for "lib" only.
unsigned int libgit2Status(const QString &repositoryPath, const char *name, git_submodule_ignore_t rule)
{
    git_repository *repository = nullptr;
    // A googletest ASSERT returns without a value, so it cannot be used in a function that returns
    // a status; EXPECT records the failure and carries on.
    EXPECT_EQ(git_repository_open(&repository, QFile::encodeName(repositoryPath).constData()), 0);
    // Whoever opens a repository has to free it, so the raw pointer gets an owner straight after
    // opening.
    VLGitOwned<git_repository> owned(repository);
    unsigned int status = 0;
    EXPECT_EQ(git_submodule_status(&status, repository, name, rule), 0);
    return status;
}

}  // namespace

TEST_F(SubmodulesTest, ReadsTheStatusOfAPlainSubmoduleAsLibgit2Does)
{
    // One change to the checkout of lib, with the status expected under the "none" rule and under
    // the "untracked" rule.
    struct Case {
        const char *what;
        std::function<void(const GitFixture &lib)> change;
        unsigned int underNone;
        unsigned int underUntracked;
    };
    // Only the untracked file tells the two rules apart: 15 + 8192 = 8207 under "none", but plain
    // 15 under "untracked". The other changes count under both, each with its own flag for work
    // tree, index or checked-out commit.
    const Case cases[] = {
        {"clean", [](const GitFixture &) {}, present, present},
        {"an untracked file", [](const GitFixture &lib) { lib.writeFile(QStringLiteral("scratch.txt"), "new\n"); },
         present | GIT_SUBMODULE_STATUS_WD_UNTRACKED, present},
        {"a changed file", [](const GitFixture &lib) { lib.writeFile(QStringLiteral("README"), "changed\n"); },
         present | GIT_SUBMODULE_STATUS_WD_WD_MODIFIED, present | GIT_SUBMODULE_STATUS_WD_WD_MODIFIED},
        {"a staged change",
         [](const GitFixture &lib) {
             lib.writeFile(QStringLiteral("README"), "staged\n");
             lib.git(args({"add", "README"}));
         },
         present | GIT_SUBMODULE_STATUS_WD_INDEX_MODIFIED, present | GIT_SUBMODULE_STATUS_WD_INDEX_MODIFIED},
        {"a new commit checked out",
         [](const GitFixture &lib) {
             lib.commit(QStringLiteral("moved on"), {{QStringLiteral("more.txt"), "more\n"}});
         },
         present | GIT_SUBMODULE_STATUS_WD_MODIFIED, present | GIT_SUBMODULE_STATUS_WD_MODIFIED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const GitFixture lib(parent.filePath(QStringLiteral("lib")));
        // Puts lib back to the commit parent has recorded, since the cases share one checkout. The
        // hard reset undoes staged and unstaged edits but leaves untracked files, which the clean
        // below removes. Without both, a leftover such as scratch.txt would add its flag to the
        // next case.
        lib.git(args(
            {"reset", "--quiet", "--hard", parent.git(args({"rev-parse", "HEAD:lib"})).text().toUtf8().constData()}));
        lib.git(args({"clean", "--quiet", "-fdx"}));
        c.change(lib);
        const auto connection = connect();
        const auto submodule = firstValueOf(connection->submodulesByPath())->value(QStringLiteral("lib"));
        // The left side is an optional, so a stream that ends without a value fails the comparison
        // too.
        EXPECT_EQ(firstValueOf(connection->statusOfSubmodule(submodule, GIT_SUBMODULE_IGNORE_NONE)), c.underNone);
        EXPECT_EQ(firstValueOf(connection->statusOfSubmodule(submodule, GIT_SUBMODULE_IGNORE_UNTRACKED)),
                  c.underUntracked);
        EXPECT_EQ(libgit2Status(parent.path(), "lib", GIT_SUBMODULE_IGNORE_NONE), c.underNone);
        EXPECT_EQ(libgit2Status(parent.path(), "lib", GIT_SUBMODULE_IGNORE_UNTRACKED), c.underUntracked);
    }
}

TEST_F(SubmodulesTest, CountsChangesInsideNestedSubmodules)
{
    const auto connection = connect();
    const auto vendored = firstValueOf(connection->submodulesByPath())->value(QStringLiteral("vendor/lib"));
    // Reuses one connection and one handle throughout, so the checks also show that the status
    // follows changes made on disk after the handle was read. A missing value becomes 0, which
    // matches none of the expected statuses.
    auto status = [&](git_submodule_ignore_t rule) {
        return firstValueOf(connection->statusOfSubmodule(vendored, rule)).value_or(0);
    };
    EXPECT_EQ(status(GIT_SUBMODULE_IGNORE_NONE), present);

    // Untracked content of the nested submodule makes it a changed entry of the submodule, whatever
    // the rule for the submodule (as libgit2 counts it).
    parent.writeFile(QStringLiteral("vendor/lib/inner/scratch.txt"), "new\n");
    EXPECT_EQ(status(GIT_SUBMODULE_IGNORE_NONE), present | GIT_SUBMODULE_STATUS_WD_WD_MODIFIED);
    EXPECT_EQ(status(GIT_SUBMODULE_IGNORE_UNTRACKED), present | GIT_SUBMODULE_STATUS_WD_WD_MODIFIED);
    EXPECT_EQ(status(GIT_SUBMODULE_IGNORE_DIRTY), present) << "the dirty rule does not look inside";
    // Removing the file must bring back the clean status, which also gives the next change a clean
    // start.
    QFile::remove(parent.filePath(QStringLiteral("vendor/lib/inner/scratch.txt")));
    EXPECT_EQ(status(GIT_SUBMODULE_IGNORE_NONE), present);

    // git agrees: the submodule has changed content.
    parent.writeFile(QStringLiteral("vendor/lib/inner/inner.txt"), "changed\n");
    EXPECT_EQ(status(GIT_SUBMODULE_IGNORE_UNTRACKED), present | GIT_SUBMODULE_STATUS_WD_WD_MODIFIED);
    // In this format ".M" means changed in the work tree but not staged. "S.M." means a submodule
    // whose commit is the same, with modified tracked content and no untracked files.
    EXPECT_TRUE(parent.git(args({"status", "--porcelain=v2"})).text().contains(QStringLiteral(" .M S.M. ")))
        << parent.git(args({"status", "--porcelain=v2"})).text().toStdString();
}

TEST_F(SubmodulesTest, ASubmoduleWhoseStatusCannotBeReadIsNamedInTheError)
{
    const auto connection = connect();
    // The handle has to be read before .gitmodules is rewritten, because afterwards the name
    // vendored-lib is no longer configured.
    const auto vendored = firstValueOf(connection->submodulesByPath())->value(QStringLiteral("vendor/lib"));
    // The configuration no longer knows the name the submodule was read under.
    parent.writeFile(QStringLiteral(".gitmodules"), "[submodule \"lib\"]\n\tpath = lib\n\turl = ../library\n");

    const Error error = errorOf(connection->statusOfSubmodule(vendored, GIT_SUBMODULE_IGNORE_NONE));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Error determining status of submodule \"vendored-lib\""));
    EXPECT_EQ(
        error.localizedRecoverySuggestion(),
        QStringLiteral(
            "The submodule repository may be corrupt. You can recreate it by moving the folder somewhere safe, then "
            "syncing the parent repository."));
    EXPECT_EQ(error.userInfoValue(VLRepositorySubmoduleNameErrorKey).toString(), QStringLiteral("vendored-lib"));
    EXPECT_EQ(qrv_problemLevel(error), -1);
    EXPECT_FALSE(error.underlyingError().isNull()) << "libgit2's failure is kept underneath";
}

TEST_F(SubmodulesTest, AFailingListEndsWithTheError)
{
    // A .gitmodules that cannot be parsed.
    const auto connection = connect();
    // The section header lacks its closing bracket. It is written after connecting, so the error
    // comes from listing and not from opening the connection.
    parent.writeFile(QStringLiteral(".gitmodules"), "[submodule \"broken\"\n\tpath = x\n");
    const Error error = errorOf(connection->submodules());
    EXPECT_EQ(error.domain(), VLGitErrorDomain) << qrv_description(error).toStdString();
    EXPECT_EQ(errorOf(connection->submodulesByPath()).domain(), VLGitErrorDomain);
}

TEST_F(SubmodulesTest, ASplitIndexFailsWithTheErrorTheStatusGives)
{
    // A split index keeps its entries in a separate shared file, and .git/index refers to it
    // through an extension called "link". Staging another change then writes the index again in
    // that form.
    parent.git(args({"update-index", "--split-index"}));
    parent.writeFile(QStringLiteral("app.txt"), "app changed\n");
    parent.git(args({"add", "app.txt"}));
    ASSERT_TRUE(parent.readFile(QStringLiteral(".git/index")).contains("link")) << "the index names its shared part";

    const auto connection = connect();
    // The error of currentStatus is the reference: the submodule calls below have to report the
    // same problem in the same words.
    const Error statusError = errorOf(connection->currentStatus());
    ASSERT_EQ(statusError.domain(), VLRepositoryErrorDomain);
    const std::pair<const char *, Error> errors[] = {
        {"the list", errorOf(connection->submodules())},
        {"the list by path", errorOf(connection->submodulesByPath())},
        {"one by its path", errorOf(connection->submoduleWithPath(QStringLiteral("lib")))},
    };
    for (const auto &[what, error] : errors) {
        SCOPED_TRACE(what);
        EXPECT_EQ(error.domain(), statusError.domain()) << qrv_description(error).toStdString();
        EXPECT_EQ(error.code(), statusError.code());
        EXPECT_EQ(error.localizedDescription(), statusError.localizedDescription());
        EXPECT_EQ(error.localizedRecoverySuggestion(), statusError.localizedRecoverySuggestion());
        EXPECT_TRUE(error.localizedRecoverySuggestion().contains(QStringLiteral("git update-index --no-split-index")));
        EXPECT_EQ(error.userInfoValue(ErrorFilePathKey), statusError.userInfoValue(ErrorFilePathKey));
        // The index extension is a detail of the file format, so the description must not mention
        // it.
        EXPECT_FALSE(qrv_description(error).contains(QStringLiteral("extension")))
            << qrv_description(error).toStdString();
    }

    // Joined as the error says, the submodules are listed again.
    parent.git(args({"update-index", "--no-split-index"}));
    EXPECT_EQ(firstValueOf(connect()->submodulesByPath())->keys(),
              (QStringList{QStringLiteral("lib"), QStringLiteral("vendor/lib")}));
}
