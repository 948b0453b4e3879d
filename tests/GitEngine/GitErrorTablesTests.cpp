// The three error-translation tables against the messages they were written from and against the
// real git 2.39 and libgit2 1.5.

#include "GitRunSupport.h"

#include "GitEngine/VLGitErrorDomain.h"
#include "GitEngine/VLRepositoryErrors.h"

#include "GitFixture.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "TestHttpServer.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <git2.h>
#include <httplib.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each name serves twice: as the file name of the JSON table and as the table's name for the
// loader.
const QStringList tableNames{QStringLiteral("git-errors"), QStringLiteral("libgit2-errors"),
                             QStringLiteral("wrapper-errors")};

// Reads the table as plain JSON, past the loader under test, so the loader's result can be
// compared with what the file holds. A file that cannot be opened fails the test and gives an
// empty array.
QJsonArray rawTable(const QString &name)
{
    QFile file(VLErrorTranslation::defaultBundlePath() + u'/' + name + QStringLiteral(".json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QJsonDocument::fromJson(file.readAll()).array();
}

const std::shared_ptr<const VLGitErrorContext> &context()
{
    // Made on first use and shared by the later calls. It answers with a fixed repository name and
    // remote URL, so translating needs no real repository.
    static const std::shared_ptr<const VLGitErrorContext> shared = std::make_shared<FixedErrorContext>(
        QStringLiteral("notes"), rx::Signal<QString>::just(QStringLiteral("https://vantrel.com/ada/notes.git")));
    return shared;
}

Error reparse(const Error &error)
{
    bool succeeded = false;
    Error failure;
    // Takes the first result of the signal, along with whether it succeeded, and reports the
    // signal's own failure in the message below.
    const std::optional<Error> result = VLRepositoryErrors::reparsedError(error, context()).first(&succeeded, &failure);
    EXPECT_TRUE(succeeded && result) << "the tables loaded: " << failure.localizedDescription().toStdString();
    // Without a result the caller gets a default error, so its own checks fail in the ordinary way
    // instead of reading an empty optional.
    return result.value_or(Error());
}

QString identifierOf(const Error &error)
{
    // An error without an identifier gives an empty string here, which matches none of the
    // expected names.
    return error.userInfoValue(VLErrorTranslationIdentifierErrorKey).toString();
}

QString describe(const Error &error)
{
    return QStringLiteral("code %1, identifier \"%2\", description \"%3\", standard error \"%4\"")
        .arg(error.code())
        .arg(identifierOf(error), error.localizedDescription(),
             error.userInfoValue(VLRepositoryStandardErrorKey).toString());
}

// The identifiers that the repository turns into codes, and those codes.
const QMap<QString, int> &codesByIdentifier()
{
    // Several identifiers share a code, for example the four authentication failures with 276. A
    // matching code therefore does not prove that the right entry was taken, and the tests compare
    // the identifier as well.
    static const QMap<QString, int> codes{
        {QStringLiteral("SSHAuthenticationFailed"), 276},
        {QStringLiteral("SSHPermissionDenied"), 276},
        {QStringLiteral("SSHKeyAuditUnverified"), 276},
        {QStringLiteral("HTTPSAuthenticationFailed"), 276},
        {QStringLiteral("RemoteDisconnection"), 275},
        {QStringLiteral("HostDown"), 275},
        {QStringLiteral("RebaseConflicts"), 277},
        {QStringLiteral("MergeConflicts"), 278},
        {QStringLiteral("RepositoryNotFound"), 279},
        {QStringLiteral("PushNotFastForward"), 281},
        {QStringLiteral("BranchDeletionFailed"), 282},
        {QStringLiteral("RevertConflicts"), 283},
        {QStringLiteral("EmptyRebasePatch"), 284},
        {QStringLiteral("NoMatchingRemoteBranch"), 287},
        {QStringLiteral("NothingToCommit"), 288},
        {QStringLiteral("NoSubmoduleMapping"), 16},
        {QStringLiteral("SubmoduleRepositoryDoesNotExist"), 32},
        {QStringLiteral("InvalidSubmoduleSHA"), 64},
        {QStringLiteral("NoURLForSubmodule"), 128},
        {QStringLiteral("InvalidMerge"), 263},
        {QStringLiteral("InvalidRebase"), 264},
        {QStringLiteral("NonFastForwardMergeIntoEmptyHead"), 265},
        {QStringLiteral("PatchDoesNotApply"), 266},
        {QStringLiteral("BranchAlreadyExists"), 270},
        {QStringLiteral("IndexLocked"), 267},
    };
    return codes;
}

// The error the table's kind of failure arrives as, holding the message.
Error errorForSample(const QString &table, const QJsonObject &entry)
{
    const QString sample = entry.value(QStringLiteral("sample")).toString();
    // Entries of this table match what git wrote to standard error, so the sample is wrapped as a
    // task that ended with a non-zero status.
    if (table == QStringLiteral("git-errors"))
        return Error(VLTaskErrorDomain, VLTaskNonZeroExitStatus, {{VLTaskErrorString, sample}});
    // The other two tables match libgit2 errors, which carry a code as well as a message. An entry
    // without a code gets -1.
    const int code = entry.value(QStringLiteral("code")).toInt(-1);
    return Error(VLGitErrorDomain, code, {{ErrorLocalizedDescriptionKey, sample}});
}

}  // namespace

TEST(GitErrorTables, EveryEntryLoadsAndTranslatesTheMessageItWasWrittenFrom)
{
    for (const QString &table : tableNames) {
        SCOPED_TRACE(table.toStdString());
        const QJsonArray raw = rawTable(table);
        bool succeeded = false;
        const std::vector<VLErrorTranslation> loaded =
            VLErrorTranslation::translationsFromTable(table).toVector(&succeeded);
        // The checks below compare the loaded entries with the file, which would say nothing after
        // a failed load.
        ASSERT_TRUE(succeeded);
        // An entry that the loader drops makes its count smaller than the file's.
        ASSERT_EQ(loaded.size(), size_t(raw.size())) << "every regular expression compiles";
        for (qsizetype index = 0; index < raw.size(); ++index) {
            const QJsonObject entry = raw.at(index).toObject();
            const QString identifier = entry.value(QStringLiteral("id")).toString();
            SCOPED_TRACE(identifier.toStdString());
            // Asserted before the code is looked up, because QMap::value() gives 0 for an unknown
            // key and the later comparison would then name the wrong cause.
            ASSERT_TRUE(codesByIdentifier().contains(identifier)) << "an identifier the repository knows";
            ASSERT_FALSE(entry.value(QStringLiteral("sample")).toString().isEmpty())
                << "the entry names the message it was written from";
            // Translated through the whole table, the sample comes out as this entry: no entry
            // before it takes it away.
            const std::vector<Error> translations =
                VLRepositoryErrors::translatedGitError(
                    errorForSample(table, entry), table,
                    {{VLErrorTranslationRepositoryNameSignalKey, rx::Signal<QVariant>::just(QStringLiteral("notes"))},
                     {VLErrorTranslationRemoteURLSignalKey,
                      rx::Signal<QVariant>::just(QStringLiteral("https://h/r.git"))}})
                    .toVector();
            // Stops here when nothing matched, because front() of an empty vector is undefined.
            ASSERT_FALSE(translations.empty()) << "the sample matches";
            // The first translation is the one that counts, so the order of entries in a table
            // matters. A broad pattern placed before a narrower one would take its sample, and the
            // identifier below would differ.
            const Error &first = translations.front();
            EXPECT_EQ(identifierOf(first), identifier);
            EXPECT_EQ(first.domain(), VLRepositoryErrorDomain);
            EXPECT_EQ(first.code(), codesByIdentifier().value(identifier));
            // A "{{" in the result is a placeholder that was not filled in.
            EXPECT_FALSE(first.localizedDescription().contains(QStringLiteral("{{")));
            EXPECT_FALSE(first.localizedDescription().isEmpty());
            EXPECT_FALSE(first.localizedRecoverySuggestion().contains(QStringLiteral("{{")))
                << first.localizedRecoverySuggestion().toStdString();
        }
    }
}

TEST(GitErrorTables, EveryIdentifierHasAnEntry)
{
    // Collected over all three tables, because an identifier needs an entry in just one of them.
    // Together with the test above this keeps the map and the tables in step in both directions.
    QSet<QString> covered;
    for (const QString &table : tableNames) {
        for (const QJsonValue &entry : rawTable(table))
            covered.insert(entry.toObject().value(QStringLiteral("id")).toString());
    }
    for (auto entry = codesByIdentifier().cbegin(); entry != codesByIdentifier().cend(); ++entry)
        EXPECT_TRUE(covered.contains(entry.key())) << entry.key().toStdString() << " has no table entry";
}

// ---- Real git

namespace {

// A place with everything a scenario may need: a repository with one commit ("work"), a bare
// remote it was cloned from, and room for more. Every world is a copy of one made at the first
// use, which is much faster than making each anew.
struct World {
    // The two function statics are set up in order, once for the process: first the folder, then
    // its content. Each object then copies the finished template into its own folder, so what one
    // scenario breaks does not reach the next.
    World()
    {
        static const TempDir templateFolder;
        static const bool made = [] {
            GitFixture remote = GitFixture::init(templateFolder.filePath(QStringLiteral("remote.git")), true);
            GitFixture seed = GitFixture::init(templateFolder.filePath(QStringLiteral("seed")));
            seed.commit(QStringLiteral("base"), {{QStringLiteral("notes.txt"), "base\n"}});
            // The push names the remote by path because the seed repository was not cloned and has
            // no origin. It gives the bare repository its main branch, which the clone below
            // needs.
            seed.git({QStringLiteral("push"), QStringLiteral("--quiet"), remote.path(), QStringLiteral("main")});
            GitFixture work = GitFixture::clone(remote.path(), templateFolder.filePath(QStringLiteral("work")));
            // A relative URL keeps working in every copy.
            work.git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                      QStringLiteral("../remote.git")});
            return true;
        }();
        Q_UNUSED(made);
        QProcess copy;
        // Both repositories are copied into the same parent folder, so "../remote.git" leads from
        // the copied work folder to the remote copied with it and not back to the template.
        copy.start(QStringLiteral("cp"),
                   {QStringLiteral("-a"), templateFolder.filePath(QStringLiteral("remote.git")),
                    templateFolder.filePath(QStringLiteral("work")), folder.path()});
        EXPECT_TRUE(copy.waitForFinished() && copy.exitCode() == 0) << "copying the template world";
    }

    // Has to stay the first member. Members are initialized in the order of declaration, and the
    // two fixtures below take their paths from it.
    TempDir folder;
    // This runs before the constructor's body, so the path is fixed while the folder is still to
    // be copied. The same goes for the work fixture below.
    GitFixture remote{QFileInfo(folder.filePath(QStringLiteral("remote.git"))).absoluteFilePath()};
    GitFixture work{QFileInfo(folder.filePath(QStringLiteral("work"))).absoluteFilePath()};

    // Two branches that change the same line: "theirs" and "main".
    void divergeOnOneLine() const
    {
        // The new branch starts at the base commit, and main stays there until its own commit
        // below. Each side then replaces the line "base" with another text, which git cannot merge
        // by itself. The work folder ends on main, and the scenarios rely on that.
        work.git(
            {QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("theirs")});
        work.commit(QStringLiteral("theirs"), {{QStringLiteral("notes.txt"), "theirs\n"}});
        work.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
        work.commit(QStringLiteral("ours"), {{QStringLiteral("notes.txt"), "ours\n"}});
    }

    QString fakeSSH(const QByteArray &body) const
    {
        return writeScript(folder.filePath(QStringLiteral("fake-ssh")), body);
    }
    QMap<QString, QString> sshEnvironment(const QByteArray &body) const
    {
        // Git runs the script in place of ssh, so nothing goes over the network. Naming the
        // variant keeps git from probing the command to find out which options it takes, a probe
        // the script could not answer.
        return {{QStringLiteral("GIT_SSH_COMMAND"), fakeSSH(body)},
                {QStringLiteral("GIT_SSH_VARIANT"), QStringLiteral("ssh")}};
    }

    // A parent repository whose index records a submodule at "lib".
    GitFixture parentWithSubmodule(const QString &commit, const std::optional<QString> &url) const
    {
        // The index gets an entry of mode 160000, git's mode for a submodule's commit, and it can
        // name any commit id, even one that does not exist. With a URL, .gitmodules maps the path
        // "lib" to it. Without one the file is left out, and the recorded commit has no mapping at
        // all.
        GitFixture parent = GitFixture::init(folder.filePath(QStringLiteral("parent")));
        if (url) {
            parent.writeFile(QStringLiteral(".gitmodules"),
                             QStringLiteral("[submodule \"lib\"]\n\tpath = lib\n\turl = %1\n").arg(*url).toUtf8());
            parent.git({QStringLiteral("add"), QStringLiteral(".gitmodules")});
        }
        // Only the index records the submodule: its folder was never checked out.
        parent.git({QStringLiteral("update-index"), QStringLiteral("--add"), QStringLiteral("--cacheinfo"),
                    QStringLiteral("160000,%1,lib").arg(commit)});
        parent.git(
            {QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("-m"), QStringLiteral("submodule")});
        return parent;
    }
};

// One way to make git fail. The function first brings the world into the needed state and then
// returns the task of the command that is to fail. Its failure is taken afterwards by the test's
// loop, so the world has to outlive the call.
struct Scenario {
    // The identifier the failure has to be translated to. Several scenarios may share one, because
    // git words the same failure differently from command to command.
    const char *identifier;
    std::function<std::shared_ptr<VLTask>(World &)> failingRun;
};

QStringList arguments(std::initializer_list<const char *> words)
{
    QStringList list;
    for (const char *word : words)
        list.append(QString::fromUtf8(word));
    return list;
}

}  // namespace

TEST(GitErrorTables, RealGitFailuresBecomeTheirRepositoryErrors)
{
    // Declared before the scenarios, which hold a reference to it and ask for its address when
    // they run.
    TestHttpServer server;
    server.route(QStringLiteral("GET"), QStringLiteral("/gone/.*"),
                 [](const httplib::Request &, httplib::Response &response) { response.status = 404; });
    server.route(QStringLiteral("GET"), QStringLiteral("/private/.*"),
                 [](const httplib::Request &, httplib::Response &response) {
                     response.status = 401;
                     // The challenge tells the client which kind of login is wanted. Without it a
                     // 401 gives git no reason to try credentials.
                     response.set_header("WWW-Authenticate", "Basic realm=\"Vantrel\"");
                 });
    // The patch removes a line "not there", but notes.txt holds "base", so its only hunk has no
    // place to go.
    const QByteArray patch(
        "diff --git a/notes.txt b/notes.txt\n--- a/notes.txt\n+++ b/notes.txt\n@@ -1 +1 @@\n-not there\n+new\n");

    const Scenario scenarios[] = {
        {"NothingToCommit",
         [](World &w) {
             // The work folder is as it was cloned, so there is nothing to commit and git exits
             // with an error status.
             return gitTask(w.work.path(), arguments({"commit", "-m", "nothing"}));
         }},
        {"BranchAlreadyExists",
         [](World &w) {
             return gitTask(w.work.path(), arguments({"branch", "main"}));
         }},
        {"BranchAlreadyExists",
         [](World &w) {
             // The same clash as above, reached while setting up tracking.
             return gitTask(w.work.path(), arguments({"branch", "--track", "main", "origin/main"}));
         }},
        {"BranchDeletionFailed",
         [](World &w) {
             w.divergeOnOneLine();
             // The commit on theirs is not part of main, and -d refuses to drop a branch that is
             // not merged.
             return gitTask(w.work.path(), arguments({"branch", "-d", "theirs"}));
         }},
        {"InvalidMerge",
         [](World &w) {
             return gitTask(w.work.path(), arguments({"merge", "--ff", "origin/missing"}));
         }},
        {"InvalidRebase",
         [](World &w) {
             return gitTask(w.work.path(), arguments({"rebase", "origin/missing"}));
         }},
        {"MergeConflicts",
         [](World &w) {
             w.divergeOnOneLine();
             // --ff only permits a fast-forward. The branches have diverged, so git makes a true
             // merge all the same and stops at the changed line.
             return gitTask(w.work.path(), arguments({"merge", "--ff", "theirs"}));
         }},
        {"MergeConflicts",
         [](World &w) {
             w.divergeOnOneLine();
             return gitTask(w.work.path(), arguments({"merge", "--no-ff", "theirs"}));
         }},
        {"RebaseConflicts",
         [](World &w) {
             w.divergeOnOneLine();
             // Replaying "ours" on top of theirs meets a line that no longer reads "base", so the
             // rebase stops.
             return gitTask(w.work.path(), arguments({"rebase", "theirs"}));
         }},
        {"RevertConflicts",
         [](World &w) {
             // Reverting HEAD~1 means turning "second" back into "base", but the third commit has
             // already changed that line to "third", so the revert conflicts.
             w.work.commit(QStringLiteral("second"), {{QStringLiteral("notes.txt"), "second\n"}});
             w.work.commit(QStringLiteral("third"), {{QStringLiteral("notes.txt"), "third\n"}});
             return gitTask(w.work.path(), arguments({"revert", "--no-edit", "HEAD~1"}));
         }},
        {"EmptyRebasePatch",
         [](World &w) {
             w.divergeOnOneLine();
             w.work.git(arguments({"checkout", "--quiet", "theirs"}));
             // This rebase has to stop at the conflict, because the steps below resolve it. The
             // apply backend is chosen since it is the one that stops over a patch left empty on
             // --continue.
             w.work.git(arguments({"rebase", "--apply", "main"}), true);
             // The conflict is resolved to exactly what main already holds. Nothing of the
             // replayed commit is left, so continuing finds no change to commit.
             w.work.writeFile(QStringLiteral("notes.txt"), "ours\n");
             w.work.git(arguments({"add", "notes.txt"}));
             // The command true stands in for the editor and returns at once, so git cannot wait
             // for input.
             return gitTask(w.work.path(), arguments({"rebase", "--continue"}),
                            {{QStringLiteral("GIT_EDITOR"), QStringLiteral("true")}});
         }},
        {"NonFastForwardMergeIntoEmptyHead",
         [](World &w) {
             GitFixture empty = GitFixture::init(w.folder.filePath(QStringLiteral("empty")));
             // Fetching fills FETCH_HEAD but leaves the new repository without a commit of its
             // own. A merge into such a branch can only be a fast-forward, which --no-ff forbids.
             empty.git({QStringLiteral("fetch"), QStringLiteral("--quiet"), w.remote.path(), QStringLiteral("main")});
             return gitTask(empty.path(), arguments({"merge", "--no-ff", "FETCH_HEAD"}));
         }},
        {"PatchDoesNotApply",
         [&patch](World &w) {
             // The "-" makes git read the patch from standard input, which is why the task is
             // given its bytes.
             return gitTask(w.work.path(), arguments({"apply", "-"}), {}, &patch);
         }},
        {"IndexLocked",
         [](World &w) {
             // What a git that was killed while it staged leaves behind.
             w.work.writeFile(QStringLiteral(".git/index.lock"), QByteArray());
             w.work.writeFile(QStringLiteral("notes.txt"), "changed\n");
             // To stage, git has to create index.lock itself, and it refuses when the file is
             // already there, whatever its content.
             return gitTask(w.work.path(), arguments({"add", "--", "notes.txt"}));
         }},
        {"RepositoryNotFound",
         [](World &w) {
             // Runs in the world's folder and not in a repository, because the clone would put
             // "copy" there. The source path does not exist.
             return gitTask(w.folder.path(),
                            {QStringLiteral("clone"), QStringLiteral("--"),
                             w.folder.filePath(QStringLiteral("nowhere")), QStringLiteral("copy")});
         }},
        {"RepositoryNotFound",
         [](World &w) {
             return gitTask(w.work.path(), arguments({"fetch", "--", "/nonexistent/remote"}));
         }},
        {"RepositoryNotFound",
         [&server](World &w) {
             // Every path below /gone/ answers 404, so the repository is missing over HTTP as it
             // was on disk in the two scenarios above.
             return gitTask(w.work.path(),
                            {QStringLiteral("ls-remote"), QStringLiteral("--"),
                             server.baseUrl() + QStringLiteral("/gone/notes.git")});
         }},
        {"HTTPSAuthenticationFailed",
         [&server](World &w) {
             // The script answers "wrong" to both questions, the user name and the password. Git
             // repeats its request with them, gets 401 again and gives up.
             const QString askpass = writeScript(w.folder.filePath(QStringLiteral("askpass")), "echo wrong\n");
             return gitTask(w.work.path(),
                            {QStringLiteral("ls-remote"), QStringLiteral("--"),
                             server.baseUrl() + QStringLiteral("/private/notes.git")},
                            {{QStringLiteral("GIT_ASKPASS"), askpass}});
         }},
        {"HTTPSAuthenticationFailed",
         [&server](World &w) {
             // The same address without an askpass script from the scenario, so the failure is
             // reached without the wrong login above.
             return gitTask(w.work.path(),
                            {QStringLiteral("ls-remote"), QStringLiteral("--"),
                             server.baseUrl() + QStringLiteral("/private/notes.git")});
         }},
        {"HostDown",
         [](World &w) {
             // Port 1 on the local machine normally has no listener, so the connection is refused
             // at once and without any network.
             return gitTask(w.work.path(), arguments({"ls-remote", "--", "http://127.0.0.1:1/ada/notes.git"}));
         }},
        {"HostDown",
         [](World &w) {
             // The script prints ssh's message itself and ends with 255, the status ssh uses for
             // its own errors. The host name is never looked up.
             return gitTask(
                 w.work.path(), arguments({"ls-remote", "--", "git@vantrel.invalid:ada/notes.git"}),
                 w.sshEnvironment(
                     "echo 'ssh: connect to host vantrel.invalid port 22: Connection refused' >&2; exit 255\n"));
         }},
        {"SSHAuthenticationFailed",
         [](World &w) {
             // The doubled backslashes leave the escapes to the shell's printf, which writes a
             // real carriage return and line feed. The pattern has to match with that carriage
             // return at the end of the line.
             return gitTask(
                 w.work.path(), arguments({"ls-remote", "--", "git@vantrel.com:ada/notes.git"}),
                 w.sshEnvironment("printf 'git@vantrel.com: Permission denied (publickey).\\r\\n' >&2; exit 255\n"));
         }},
        {"SSHPermissionDenied",
         [](World &w) {
             // Here the login worked and the server turned the user down, so the message differs
             // from the one above although both lead to code 276.
             return gitTask(
                 w.work.path(), arguments({"ls-remote", "--", "git@vantrel.com:ada/notes.git"}),
                 w.sshEnvironment("echo 'ERROR: Permission to ada/notes.git denied to grace.' >&2; exit 1\n"));
         }},
        {"SSHKeyAuditUnverified",
         [](World &w) {
             // The message has two lines. The first is in double quotes for the shell because it
             // contains an apostrophe.
             return gitTask(w.work.path(), arguments({"ls-remote", "--", "git@vantrel.com:ada/notes.git"}),
                            w.sshEnvironment("echo \"ERROR: We're doing an SSH key audit.\" >&2\n"
                                             "echo 'Please visit https://vantrel.com/settings/ssh/audit/48 to approve "
                                             "this key.' >&2; exit 1\n"));
         }},
        {"RemoteDisconnection",
         [](World &w) {
             // The remote side advertises its references and then goes away before taking the push.
             w.work.commit(QStringLiteral("local"));
             // The script ignores the arguments git gives it and serves the world's own bare
             // repository. Its input is empty, so it ends right after the advertisement. The local
             // commit above matters: without it main would be up to date and git would have
             // nothing to send.
             return gitTask(
                 w.work.path(), arguments({"push", "git@vantrel.com:ada/notes.git", "main"}),
                 w.sshEnvironment(
                     QStringLiteral("exec git receive-pack '%1' </dev/null\n").arg(w.remote.path()).toUtf8()));
         }},
        {"RemoteDisconnection",
         [](World &w) {
             // The script ends with success but without a word, so git sees the connection close
             // before any reference arrives.
             return gitTask(w.work.path(), arguments({"ls-remote", "--", "git@vantrel.com:ada/notes.git"}),
                            w.sshEnvironment("exit 0\n"));
         }},
        {"PushNotFastForward",
         [](World &w) {
             // Another clone pushes first, so the remote's main holds a commit the work repository
             // has never seen. Git rejects the push and tells the user to fetch.
             GitFixture other = GitFixture::clone(w.remote.path(), w.folder.filePath(QStringLiteral("other")));
             other.commit(QStringLiteral("theirs"));
             other.git(arguments({"push", "--quiet", "origin", "main"}));
             w.work.commit(QStringLiteral("ours"));
             return gitTask(w.work.path(), arguments({"push", "origin", "main"}));
         }},
        {"PushNotFastForward",
         [](World &w) {
             GitFixture other = GitFixture::clone(w.remote.path(), w.folder.filePath(QStringLiteral("other")));
             other.commit(QStringLiteral("theirs"));
             other.git(arguments({"push", "--quiet", "origin", "main"}));
             w.work.commit(QStringLiteral("ours"));
             // The fetch is the only difference from the scenario above. Git now knows the other
             // commit and can tell that the local branch is behind it, which it reports in other
             // words.
             w.work.git(arguments({"fetch", "--quiet"}));
             return gitTask(w.work.path(), arguments({"push", "origin", "main"}));
         }},
        {"NoMatchingRemoteBranch",
         [](World &w) {
             return gitTask(w.work.path(), arguments({"pull", "--no-rebase", "origin", "missing"}));
         }},
        {"NoMatchingRemoteBranch",
         [](World &w) {
             // The new branch is set up to pull from a branch of the same name that the remote
             // does not have. The pull names no branch, so git takes it from these settings and
             // finds nothing to fetch.
             w.work.git(arguments({"checkout", "--quiet", "-b", "feature"}));
             w.work.git(arguments({"config", "branch.feature.remote", "origin"}));
             w.work.git(arguments({"config", "branch.feature.merge", "refs/heads/feature"}));
             return gitTask(w.work.path(), arguments({"pull", "--no-rebase"}));
         }},
        {"NoSubmoduleMapping",
         [](World &w) {
             // The commit's id only has to be well formed here. The status command finds the
             // recorded submodule, looks for its path in .gitmodules and has no mapping to read.
             const GitFixture parent = w.parentWithSubmodule(w.work.head(), std::nullopt);
             return gitTask(parent.path(), arguments({"submodule", "status"}));
         }},
        {"NoURLForSubmodule",
         [](World &w) {
             const GitFixture parent = w.parentWithSubmodule(w.work.head(), std::nullopt);
             // The same parent as above, but initializing asks for the submodule's URL, so the
             // missing file shows up as another failure.
             return gitTask(parent.path(), arguments({"submodule", "--quiet", "update", "--init", "--", "lib"}));
         }},
        {"SubmoduleRepositoryDoesNotExist",
         [](World &w) {
             const GitFixture parent =
                 w.parentWithSubmodule(w.work.head(), w.folder.filePath(QStringLiteral("nowhere")));
             // Git does not clone submodules from local paths unless this setting permits it.
             // Without it the command would fail over the protocol and never reach the missing
             // folder. The next scenario needs it for the same reason.
             return gitTask(parent.path(),
                            arguments({"-c", "protocol.file.allow=always", "submodule", "--quiet", "update", "--init",
                                       "--", "lib"}));
         }},
        {"InvalidSubmoduleSHA",
         [](World &w) {
             // The URL leads to a real repository, so cloning works. The recorded id is made up
             // and not in it, so the failure comes only when that commit is to be checked out.
             const GitFixture parent =
                 w.parentWithSubmodule(QStringLiteral("1234567890123456789012345678901234567890"), w.remote.path());
             return gitTask(parent.path(),
                            arguments({"-c", "protocol.file.allow=always", "submodule", "--quiet", "update", "--init",
                                       "--", "lib"}));
         }},
    };

    // Gathers the identifiers the scenarios have covered, for the check after the loop.
    QSet<QString> exercised;
    for (const Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.identifier);
        // A new world for each scenario, because they leave conflicts, locks and half-done rebases
        // behind. It lives to the end of the round, while the task works in its folders.
        World world;
        const std::shared_ptr<VLTask> task = scenario.failingRun(world);
        SCOPED_TRACE(task->arguments().join(u' ').toStdString());
        // The failed run gives the plain task error, and reparsing it takes the same way through
        // the tables that a repository error takes.
        const Error reparsed = reparse(failureOfRun(task));
        const QString expected = QString::fromUtf8(scenario.identifier);
        EXPECT_EQ(reparsed.domain(), VLRepositoryErrorDomain);
        EXPECT_EQ(identifierOf(reparsed), expected) << describe(reparsed).toStdString();
        EXPECT_EQ(reparsed.code(), codesByIdentifier().value(expected)) << describe(reparsed).toStdString();
        EXPECT_FALSE(reparsed.localizedDescription().contains(QStringLiteral("{{")));
        EXPECT_FALSE(reparsed.localizedRecoverySuggestion().contains(QStringLiteral("{{")));
        exercised.insert(expected);
    }
    // Ties the map to the scenarios: an identifier added to the map fails here until a scenario
    // produces it.
    for (auto entry = codesByIdentifier().cbegin(); entry != codesByIdentifier().cend(); ++entry)
        EXPECT_TRUE(exercised.contains(entry.key())) << entry.key().toStdString() << " is not checked against real git";
}

// ---- Real libgit2

namespace {

// A libgit2 error as the libgit2 layer makes it: the return code and git_error_last()'s message.
Error libgit2Error(int returnCode)
{
    // libgit2 keeps one last error for each thread, and later calls may replace it. The text is
    // copied into the error here, so the result stays good afterwards. With no error recorded the
    // description is empty.
    const git_error *last = git_error_last();
    return Error(VLGitErrorDomain, returnCode,
                 {{ErrorLocalizedDescriptionKey, QString::fromUtf8(last ? last->message : "")}});
}

// The layer's own error over it.
Error wrapperError(const Error &libgit2, const QString &description)
{
    // The outer error takes over the code but has its own description. libgit2's message stays
    // reachable through the underlying error.
    return Error(
        VLGitErrorDomain, libgit2.code(),
        {{ErrorLocalizedDescriptionKey, description}, {ErrorUnderlyingErrorKey, QVariant::fromValue(libgit2)}});
}

// One way to make libgit2 fail, run on a repository opened from the world's work folder.
struct Libgit2Scenario {
    const char *identifier;
    // The text for the outer error that the test wraps around libgit2's. It differs from libgit2's
    // message, so a translation by message has to look at the underlying error.
    const char *wrapperDescription;
    // Returns libgit2's code, which has to be negative, and leaves the matching message as the
    // thread's last error. A scenario that cleans up after its call has to save that message first
    // and put it back.
    std::function<int(World &, git_repository *)> failingCall;
};

// Makes a remote for the URL, tries to connect for fetching and returns the first failing code,
// with its message still the last error. The remote gets no name, so it is not written to the
// repository's configuration.
int connect(git_repository *repository, const QString &url)
{
    git_remote *remote = nullptr;
    // Without URL rewriting: libgit2 1.5 leaks the match data of its insteadOf patterns (so does
    // git_remote_lookup).
    git_remote_create_options options = GIT_REMOTE_CREATE_OPTIONS_INIT;
    options.repository = repository;
    options.flags = GIT_REMOTE_CREATE_SKIP_INSTEADOF;
    int result = git_remote_create_with_opts(&remote, url.toUtf8().constData(), &options);
    if (result == 0)
        result = git_remote_connect(remote, GIT_DIRECTION_FETCH, nullptr, nullptr, nullptr);
    // Read the error before anything else runs on this thread.
    const Error error = libgit2Error(result);
    // The pointer is still null when making the remote failed, and git_remote_free() accepts that.
    git_remote_free(remote);
    // Freeing the remote may have changed the last error, so the saved text is put back for the
    // caller. The class given here does not matter to the test, which reads only the message.
    git_error_set_str(GIT_ERROR_NET, error.localizedDescription().toUtf8().constData());
    return result;
}

}  // namespace

TEST(GitErrorTables, RealLibgit2FailuresBecomeTheirRepositoryErrors)
{
    // libgit2 has to be initialized before any other of its functions is called.
    git_libgit2_init();
    TestHttpServer server;
    for (const auto &[path, status] :
         std::initializer_list<std::pair<QString, int>>{{QStringLiteral("/gone/.*"), 404},
                                                        {QStringLiteral("/private/.*"), 401},
                                                        {QStringLiteral("/broken/.*"), 500}}) {
        // The status is captured by value because the handler runs for later requests, when the
        // loop variable is gone.
        server.route(QStringLiteral("GET"), path, [status](const httplib::Request &, httplib::Response &response) {
            response.status = status;
            if (status == 401)
                response.set_header("WWW-Authenticate", "Basic realm=\"Vantrel\"");
        });
    }

    // Resolves a full reference name to its commit. The caller owns the commit and has to free it.
    auto lookupCommit = [](git_repository *repository, const char *reference, git_commit **commit) {
        git_oid oid;
        git_reference_name_to_id(&oid, repository, reference);
        return git_commit_lookup(commit, repository, &oid);
    };

    const Libgit2Scenario scenarios[] = {
        {"BranchAlreadyExists", "Could not create branch main.",
         [&](World &, git_repository *repository) {
             git_commit *head = nullptr;
             lookupCommit(repository, "HEAD", &head);
             git_reference *branch = nullptr;
             // The 0 means no force, so libgit2 reports the existing branch instead of moving it.
             const int result = git_branch_create(&branch, repository, "main", head, 0);
             git_commit_free(head);
             return result;
         }},
        {"BranchDeletionFailed", "Could not delete branch main.",
         [](World &, git_repository *repository) {
             git_reference *branch = nullptr;
             git_branch_lookup(&branch, repository, "main", GIT_BRANCH_LOCAL);
             // main is checked out in the work folder, and libgit2 refuses to delete the branch
             // that HEAD points to.
             const int result = git_branch_delete(branch);
             git_reference_free(branch);
             return result;
         }},
        {"PatchDoesNotApply", "Could not apply the changes.",
         [](World &, git_repository *repository) {
             const char patch[] = "diff --git a/notes.txt b/notes.txt\n--- a/notes.txt\n+++ b/notes.txt\n@@ -1 +1 "
                                  "@@\n-not there\n+new\n";
             git_diff *diff = nullptr;
             // The size leaves out the NUL that ends the literal, which is not part of the patch.
             git_diff_from_buffer(&diff, patch, sizeof patch - 1);
             // Parsing the patch works. Applying it fails, because the file does not hold the line
             // it removes.
             const int result = git_apply(repository, diff, GIT_APPLY_LOCATION_WORKDIR, nullptr);
             git_diff_free(diff);
             return result;
         }},
        {"NoSubmoduleMapping", "Could not read submodule lib.",
         [](World &, git_repository *repository) {
             git_submodule *submodule = nullptr;
             // The work repository has no submodule at all, so the lookup itself fails and gives
             // nothing to free.
             return git_submodule_lookup(&submodule, repository, "lib");
         }},
        {"NoURLForSubmodule", "Could not initialize submodule lib.",
         [](World &w, git_repository *) {
             // This scenario needs a parent with a recorded submodule, so it opens its own
             // repository and leaves the given one alone.
             const GitFixture parent = w.parentWithSubmodule(w.work.head(), std::nullopt);
             git_repository *repository = nullptr;
             git_repository_open(&repository, parent.path().toUtf8().constData());
             git_submodule *submodule = nullptr;
             int result = git_submodule_lookup(&submodule, repository, "lib");
             // Only a submodule that was found can be initialized. If the lookup fails, its code
             // is the result.
             if (result == 0)
                 result = git_submodule_init(submodule, 1);
             // Saved before the frees below, which could replace it, and put back after them.
             const Error error = libgit2Error(result);
             git_submodule_free(submodule);
             git_repository_free(repository);
             git_error_set_str(GIT_ERROR_SUBMODULE, error.localizedDescription().toUtf8().constData());
             return result;
         }},
        {"HostDown", "Could not connect to the remote.",
         [](World &, git_repository *repository) {
             return connect(repository, QStringLiteral("http://127.0.0.1:1/ada/notes.git"));
         }},
        {"HTTPSAuthenticationFailed", "Could not connect to the remote.",
         [&server](World &, git_repository *repository) {
             // No credentials callback is passed to the connect, so libgit2 cannot answer the 401
             // and gives up.
             return connect(repository, server.baseUrl() + QStringLiteral("/private/notes.git"));
         }},
        {"RepositoryNotFound", "Could not connect to the remote.",
         [&server](World &, git_repository *repository) {
             return connect(repository, server.baseUrl() + QStringLiteral("/gone/notes.git"));
         }},
        {"RemoteDisconnection", "Could not connect to the remote.",
         [&server](World &, git_repository *repository) {
             // A 500 says neither that the repository is missing nor that a login is needed, so it
             // counts as the remote breaking off.
             return connect(repository, server.baseUrl() + QStringLiteral("/broken/notes.git"));
         }},
        {"PushNotFastForward", "Could not push main.",
         [](World &w, git_repository *repository) {
             GitFixture other = GitFixture::clone(w.remote.path(), w.folder.filePath(QStringLiteral("other")));
             other.commit(QStringLiteral("theirs"));
             other.git(arguments({"push", "--quiet", "origin", "main"}));
             w.work.commit(QStringLiteral("ours"));
             // With the other clone's commit fetched, libgit2 has both histories at hand and can
             // see that the remote's tip is not an ancestor of the local one.
             w.work.git(arguments({"fetch", "--quiet"}));
             git_remote *origin = nullptr;
             git_remote_create_options options = GIT_REMOTE_CREATE_OPTIONS_INIT;
             options.repository = repository;
             options.flags = GIT_REMOTE_CREATE_SKIP_INSTEADOF;
             git_remote_create_with_opts(&origin, w.remote.path().toUtf8().constData(), &options);
             // A writable array, because git_strarray holds pointers to non-const characters.
             // There is no "+" in front of the refspec, so the push is not forced.
             char refspec[] = "refs/heads/main:refs/heads/main";
             char *refspecs[] = {refspec};
             const git_strarray specs{refspecs, 1};
             const int result = git_remote_push(origin, &specs, nullptr);
             const Error error = libgit2Error(result);
             git_remote_free(origin);
             git_error_set_str(GIT_ERROR_REFERENCE, error.localizedDescription().toUtf8().constData());
             return result;
         }},
        {"MergeConflicts", "Could not merge theirs into main.",
         [&](World &w, git_repository *repository) {
             // The branches are made with command-line git after the repository was opened. The
             // lookups below read the references by name and find them.
             w.divergeOnOneLine();
             git_commit *ours = nullptr;
             git_commit *theirs = nullptr;
             lookupCommit(repository, "refs/heads/main", &ours);
             lookupCommit(repository, "refs/heads/theirs", &theirs);
             git_merge_options options = GIT_MERGE_OPTIONS_INIT;
             // Without this flag the merge would succeed and return an index that holds the
             // conflicts, and there would be no error to translate.
             options.flags |= GIT_MERGE_FAIL_ON_CONFLICT;
             git_index *index = nullptr;
             const int result = git_merge_commits(&index, repository, ours, theirs, &options);
             const Error error = libgit2Error(result);
             git_commit_free(ours);
             git_commit_free(theirs);
             git_error_set_str(GIT_ERROR_MERGE, error.localizedDescription().toUtf8().constData());
             return result;
         }},
    };

    const std::vector<VLErrorTranslation> libgit2Table =
        VLErrorTranslation::translationsFromTable(QStringLiteral("libgit2-errors")).toVector();
    // Some scenarios are recognized by the wrapper table alone. This set tells which identifiers
    // libgit2's own table can be asked for.
    QSet<QString> libgit2Identifiers;
    for (const VLErrorTranslation &entry : libgit2Table)
        libgit2Identifiers.insert(entry.errorIdentifier());

    for (const Libgit2Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.identifier);
        World world;
        git_repository *repository = nullptr;
        ASSERT_EQ(git_repository_open(&repository, world.work.path().toUtf8().constData()), 0);
        const int result = scenario.failingCall(world, repository);
        // Zero or more means success, and the last error would then be an old message or none.
        ASSERT_LT(result, 0) << "the call was expected to fail";
        // Read before the repository is freed, so the cleanup cannot change the message.
        const Error libgit2 = libgit2Error(result);
        git_repository_free(repository);
        SCOPED_TRACE(libgit2.localizedDescription().toStdString());
        const QString expected = QString::fromUtf8(scenario.identifier);

        // libgit2's own message, through its table, when the table has an entry of that kind.
        if (libgit2Identifiers.contains(expected)) {
            const std::vector<Error> translations =
                VLRepositoryErrors::translatedGitError(
                    libgit2, QStringLiteral("libgit2-errors"),
                    {{VLErrorTranslationRepositoryNameSignalKey, rx::Signal<QVariant>::just(QStringLiteral("notes"))},
                     {VLErrorTranslationRemoteURLSignalKey,
                      rx::Signal<QVariant>::just(QStringLiteral("https://h/r.git"))}})
                    .toVector();
            ASSERT_FALSE(translations.empty()) << "libgit2's message matches its table";
            EXPECT_EQ(identifierOf(translations.front()), expected);
        }
        // The layer's error over it, as the repository reparses it: the wrapper table by code,
        // else libgit2's table by the underlying message.
        const Error reparsed = reparse(wrapperError(libgit2, QString::fromUtf8(scenario.wrapperDescription)));
        EXPECT_EQ(reparsed.domain(), VLRepositoryErrorDomain) << describe(reparsed).toStdString();
        EXPECT_EQ(identifierOf(reparsed), expected) << describe(reparsed).toStdString();
        EXPECT_EQ(reparsed.code(), codesByIdentifier().value(expected));
    }
}
