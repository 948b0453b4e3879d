/*
 * Fills a fake hosting server with accounts, an organization, repositories and issues, and builds
 * matching git repositories on disk by running the git program. The server's records come first
 * and the git data last, so a git failure leaves the records in place. Each git step runs only if
 * the one before it succeeded. Commits are made in scratch work trees and then pushed to bare
 * repositories under the server's git root. The two sides are tied together only by owner and
 * repository names, so a name changed on one side must change on the other.
 */
#include "TestServerWorld.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace {

// Why the last git command failed (the world is made on one thread).
thread_local QString lastFailure;

// Runs git in the folder with a fixed identity and none of the user's configuration.
bool git(const QString &folder, const QStringList &arguments, const QString &author = QStringLiteral("The Octocat"),
         const QString &email = QStringLiteral("octocat@example.com"))
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Starts from the caller's environment so that things such as PATH survive, then shuts out the
    // system and global git configuration. With prompts off, git fails instead of waiting for
    // input from the terminal.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    // Sets author and committer alike, as in GIT_AUTHOR_NAME and GIT_COMMITTER_NAME. Git can then
    // commit without a configured identity, which the settings above have taken away.
    for (const char *role : {"AUTHOR", "COMMITTER"}) {
        environment.insert(QStringLiteral("GIT_%1_NAME").arg(QLatin1String(role)), author);
        environment.insert(QStringLiteral("GIT_%1_EMAIL").arg(QLatin1String(role)), email);
    }
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("git"), arguments);
    // Covers a git that could not be started, one still running after 60000 ms, a crash and a
    // non-zero exit code. The exit code means something only after a normal exit, so that is
    // checked first.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        lastFailure = QStringLiteral("git %1 failed: %2")
                          .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

// Replaces the file's content, or creates the file; its folder must already exist. A partial write
// counts as a failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A work tree in `work` with one commit of a README on main, and the bare repository `bare`
// (made empty first) that holds it.
bool makeRepository(const QString &work, const QString &bare, const QByteArray &readme)
{
    // The order matters: the work tree's folder must exist before git can run in it, and the
    // README must be written and added before the commit. For the bare repository only the parent
    // folder is made, as git init creates the last level itself. Nothing is pushed here, so the
    // bare repository has no commits until push is called.
    return QDir().mkpath(work) && QDir().mkpath(QFileInfo(bare).path())
        && git(work, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")})
        && writeFile(work + QStringLiteral("/README.md"), readme)
        && git(work, {QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("README.md")})
        && git(work,
               {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("First commit")})
        && git(work,
               {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"),
                QStringLiteral("main"), QStringLiteral("--"), bare});
}

// A branch of `work` with one more commit, made by the given person, left checked out.
bool addBranch(const QString &work, const QString &branch, const QString &file, const QString &author,
               const QString &email)
{
    // Names main as the starting point, so the branch does not build on whatever is checked out.
    // For example, octocat-notes is made while test-branch is checked out, yet does not contain
    // its commit.
    return git(work,
               {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), branch, QStringLiteral("main")})
        && writeFile(work + u'/' + file, QByteArray("Notes of ") + branch.toUtf8() + '\n')
        && git(work, {QStringLiteral("add"), QStringLiteral("--"), file})
        && git(work,
               {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Add ") + file},
               author, email);
}

// Pushes straight to the folder's path, so the work tree needs no configured remote. Each branch
// keeps its name, and branches left out of the list stay out of the bare repository.
bool push(const QString &work, const QString &bare, const QStringList &branches)
{
    return git(work, QStringList{QStringLiteral("push"), QStringLiteral("-q"), bare} + branches);
}

// The repositories' git data under the root, and a scratch folder for their work trees.
bool makeGitData(const QString &root, const QString &scratch)
{
    // Bare repositories are laid out as owner/name.git below the root, with the same owners and
    // names that populate gives the server.
    const QString hello = scratch + QStringLiteral("/hello-world");
    const QString helloBare = root + QStringLiteral("/octocat/hello-world.git");
    const QString spoon = scratch + QStringLiteral("/spoon-knife");
    const QString parentBare = root + QStringLiteral("/monalisa/spoon-knife.git");
    const QString forkBare = root + QStringLiteral("/octocat/spoon-knife.git");
    const QString mona = QStringLiteral("Mona Lisa");
    const QString monaEmail = QStringLiteral("monalisa@example.com");
    // Parent and fork are both filled from the one spoon-knife work tree, so they share the first
    // commit on main. What sets them apart is the choice of branches in the last two pushes:
    // test-branch goes only to the parent, octocat-notes only to the fork.
    return makeRepository(hello, helloBare, "# Hello, World\n\nA repository of the test server.\n")
        && push(hello, helloBare, {QStringLiteral("main")})
        && makeRepository(spoon, parentBare, "# Spoon-Knife\n\nMona's repository, forked by octocat.\n")
        && git(spoon,
               {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"),
                QStringLiteral("main"), QStringLiteral("--"), forkBare})
        && addBranch(spoon, QStringLiteral("test-branch"), QStringLiteral("TEST.md"), mona, monaEmail)
        && addBranch(spoon, QStringLiteral("octocat-notes"), QStringLiteral("NOTES.md"), QStringLiteral("The Octocat"),
                     QStringLiteral("octocat@example.com"))
        && push(spoon, parentBare, {QStringLiteral("main"), QStringLiteral("test-branch")})
        && push(spoon, forkBare, {QStringLiteral("main"), QStringLiteral("octocat-notes")});
}

}  // namespace

// The failure text is written only when the git data could not be made and the pointer is not
// null; otherwise the caller's string keeps its value.
bool TestServerWorld::populate(FakeHostingServer &server, const QString &gitRoot, const QString &scratch,
                               QString *failure)
{
    // The tests sign in with this token, and this name and email are also the default identity of
    // the commits.
    FakeHostingServer::User octocat;
    octocat.login = QStringLiteral("octocat");
    octocat.name = QStringLiteral("The Octocat");
    octocat.email = QStringLiteral("octocat@example.com");
    octocat.password = QStringLiteral("vantrel-test");
    octocat.token = QStringLiteral("token-of-octocat");
    server.addUser(octocat);
    FakeHostingServer::User monalisa;
    monalisa.login = QStringLiteral("monalisa");
    monalisa.name = QStringLiteral("Mona Lisa");
    monalisa.email = QStringLiteral("monalisa@example.com");
    monalisa.password = QStringLiteral("vantrel-test");
    monalisa.token = QStringLiteral("token-of-monalisa");
    // Only this account has a one-time password, so the two accounts cover sign-in with and
    // without a second factor.
    monalisa.oneTimePassword = QStringLiteral("123456");
    monalisa.oneTimePasswordMedium = QStringLiteral("app");
    server.addUser(monalisa);
    // Two more people to mention; they have no password.
    server.addUser({.login = QStringLiteral("hubot"),
                    .name = QStringLiteral("Hubot"),
                    .email = QStringLiteral("hubot@example.com")});
    server.addUser({.login = QStringLiteral("jane-doe"),
                    .name = QStringLiteral("Jane Doe"),
                    .email = QStringLiteral("jane@example.com")});
    // These must be the logins of the users added above.
    const QStringList everybody{QStringLiteral("octocat"), QStringLiteral("monalisa"), QStringLiteral("hubot"),
                                QStringLiteral("jane-doe")};
    server.addOrganization(
        {.login = QStringLiteral("vantrel-test"), .name = QStringLiteral("Vantrel Test"), .members = everybody});
    // Only the two accounts with a password get a membership record, which lets them create
    // repositories in the organization. The other two are just listed as members.
    for (const QString &login : {QStringLiteral("octocat"), QStringLiteral("monalisa")})
        server.addMembership(
            {.user = login, .organization = QStringLiteral("vantrel-test"), .canCreateRepository = true});

    server.addRepository({.owner = QStringLiteral("octocat"),
                          .name = QStringLiteral("hello-world"),
                          .description = QStringLiteral("A repository of the test server")});
    const QStringList issueTitles{QStringLiteral("Crash on start"), QStringLiteral("Typo in the README"),
                                  QStringLiteral("Add a licence"), QStringLiteral("Crash when the window closes")};
    // Issue numbers start at 1 and list positions at 0: issue 1 takes title 0, "Crash on start",
    // and issue 4 takes title 3, "Crash when the window closes".
    for (int number = 1; number <= issueTitles.size(); ++number) {
        FakeHostingServer::Issue issue;
        issue.number = number;
        issue.title = issueTitles.at(number - 1);
        issue.updatedAt = QDateTime::currentDateTimeUtc();
        server.addIssue(QStringLiteral("octocat"), QStringLiteral("hello-world"), issue);
    }
    server.addRepository({.owner = QStringLiteral("monalisa"),
                          .name = QStringLiteral("spoon-knife"),
                          .description = QStringLiteral("Mona's repository")});
    // The fork points to its parent by owner and name, which must match the repository added just
    // before.
    server.addRepository({.owner = QStringLiteral("octocat"),
                          .name = QStringLiteral("spoon-knife"),
                          .description = QStringLiteral("octocat's fork of Mona's repository"),
                          .parentOwner = QStringLiteral("monalisa"),
                          .parentName = QStringLiteral("spoon-knife")});

    server.setGitRoot(gitRoot);
    // Forgets the message of an earlier call on this thread, so an old reason is not reported for
    // a new failure.
    lastFailure.clear();
    const bool made = makeGitData(gitRoot, scratch);
    if (!made && failure)
        *failure = lastFailure;
    return made;
}
