/*
 * Checks how failures of git processes and of libgit2 turn into errors of the repository's domain,
 * with a title, a code and the raw output a user can be shown. Process errors come from real shell
 * scripts, from a real push, or are built by hand where the exact text matters. They go through
 * reparse(), which takes the first value of the translating signal, and the tests then compare
 * domain, code and user info. The original error has to remain reachable through the chain of
 * underlying errors. Two tests go round the helper, one to supply its own translation table and
 * one to put the translation into a failing signal.
 */
#include "GitRunSupport.h"

#include "GitEngine/VLGitErrorDomain.h"
#include "GitEngine/VLRepositoryErrors.h"

#include "GitFixture.h"
#include "QRVErrorExtensions.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Takes the first translation and fails the test when there is none. The failure is not fatal: a
// null Error comes back, so the caller's own comparisons go on and report what they miss. Without
// a connection the messages have to do without the names of the repository and its remote.
Error reparse(const Error &error, const std::shared_ptr<const VLGitErrorContext> &connection = nullptr)
{
    bool succeeded = false;
    Error failure;
    const std::optional<Error> result =
        VLRepositoryErrors::reparsedError(error, connection).first(&succeeded, &failure);
    // Flag and value are both checked, so a signal that ends without sending anything counts as a
    // failure too.
    EXPECT_TRUE(succeeded && result) << failure.localizedDescription().toStdString();
    return result.value_or(Error());
}

// A process error as the runner makes it, for a task that exited with the status.
Error processFailure(const char *script, int expectedStatus)
{
    auto task = VLTask::create(QUrl::fromLocalFile(QStringLiteral("/bin/sh")),
                               {QStringLiteral("-c"), QString::fromUtf8(script)});
    task->setEnvironmentVariables(QMap<QString, QString>());
    const Error error = failureOfRun(task);
    // Confirms that the script ended as planned, so that a wrong translation is not blamed on a
    // script that went wrong earlier.
    EXPECT_EQ(task->exitStatus(), expectedStatus);
    return error;
}

}  // namespace

TEST(VLRepositoryErrors, ErrorsOfOtherDomainsPassUnchanged)
{
    const Error repositoryError(VLRepositoryErrorDomain, VLRepositoryErrorSyncFailed,
                                {{ErrorLocalizedDescriptionKey, QStringLiteral("Sync Failed")}});
    // A system error has no git output to read, so it must come back equal to what went in.
    const Error posixError = Error::fromErrno(ENOENT);
    for (const Error &error : {repositoryError, posixError})
        EXPECT_EQ(reparse(error), error);
    // Reparsing twice is harmless.
    const Error once = reparse(processFailure("echo 'fatal: a branch named x already exists' >&2; exit 128", 128));
    EXPECT_EQ(reparse(once), once);
}

TEST(VLRepositoryErrors, ProcessFailuresWithoutATranslationKeepTheirRawOutput)
{
    struct Case {
        const char *name;
        const char *script;
        int status;
        int expectedCode;
        const char *expectedDescription;
        // Null means that the user info has no such entry at all, which is not the same as an
        // empty text.
        const char *expectedRawOutput;  // null: none
    };
    // Lines marked as a remote error or warning, in upper or lower case, make the failure a
    // rejected push; their prefixes go and the messages are joined by a line break. Other output
    // gives a general git error: standard output, a blank line, then standard error with the exit
    // status, so "out" and "err" with status 1 read "out", blank line, "err (1)". The shell that
    // kills itself is expected to report 137, which is 128 plus 9, the number of SIGKILL.
    const Case cases[] = {
        {"two remote errors",
         "echo 'To /srv/notes.git' >&2; echo 'remote: error: first message' >&2; echo 'REMOTE: Warning: second' >&2; "
         "exit 1",
         1, VLRepositoryErrorPushRejected, "Push Failed", "first message\nsecond"},
        {"a colour reset ends the message", "printf 'remote: error: coloured\\033[m tail\\n' >&2; exit 1", 1,
         VLRepositoryErrorPushRejected, "Push Failed", "coloured"},
        {"nothing on either pipe", "exit 128", 128, VLRepositoryErrorGitError, "Git Error", nullptr},
        {"both outputs", "printf out; printf err >&2; exit 1", 1, VLRepositoryErrorGitError, "Git Error",
         "out\n\nerr (1)"},
        {"standard error alone", "printf err >&2; exit 2", 2, VLRepositoryErrorGitError, "Git Error", "err (2)"},
        {"ended by a signal", "printf 'partial' >&2; kill -KILL $$", 137, VLRepositoryErrorGitError, "Git Error",
         "partial (137)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Error processError = processFailure(c.script, c.status);
        const Error reparsed = reparse(processError);
        EXPECT_EQ(reparsed.domain(), VLRepositoryErrorDomain);
        EXPECT_EQ(reparsed.code(), c.expectedCode);
        EXPECT_EQ(reparsed.localizedDescription(), QString::fromUtf8(c.expectedDescription));
        // A missing entry reads as an invalid QVariant, so the null case fails if an empty string
        // was stored instead.
        EXPECT_EQ(reparsed.userInfoValue(VLRawOutputErrorKey),
                  c.expectedRawOutput ? QVariant(QString::fromUtf8(c.expectedRawOutput)) : QVariant());
        EXPECT_EQ(vl_rawOutput(reparsed), c.expectedRawOutput ? QString::fromUtf8(c.expectedRawOutput) : QString());
        EXPECT_EQ(reparsed.userInfoValue(VLRepositoryTerminationStatusErrorKey).toInt(), c.status);
        // The program was given as /bin/sh, but the command is kept with its bare name, followed
        // by the arguments unchanged.
        EXPECT_EQ(reparsed.userInfoValue(VLRepositoryShellCommandErrorKey).toStringList(),
                  (QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QString::fromUtf8(c.script)}));
        // Both pipe texts are carried over whole under the repository's own keys, whatever was
        // trimmed for the raw output.
        EXPECT_EQ(reparsed.userInfoValue(VLRepositoryStandardErrorKey), processError.userInfoValue(VLTaskErrorString));
        EXPECT_EQ(reparsed.userInfoValue(VLRepositoryStandardOutputKey),
                  processError.userInfoValue(VLTaskOutputString));
        // The chain leads back to the runner's error.
        Error cause = reparsed;
        // Goes down to the first error that has no cause, so the test does not depend on how many
        // steps lie between.
        while (!cause.underlyingError().isNull())
            cause = cause.underlyingError();
        EXPECT_EQ(cause, processError);
    }
}

// Unlike the scripted cases above, the text comes from git itself, so this fails if the expected
// form of remote lines drifts from what a real push prints.
TEST(VLRepositoryErrors, APushThatAHookRefusesIsAPushFailure)
{
    TempDir folder;
    GitFixture remote = GitFixture::init(folder.filePath(QStringLiteral("remote.git")), true);
    // What the hook writes to standard error reaches the pushing side with "remote: " in front,
    // giving lines such as "remote: error: Pushes to main need a review". Its exit status of 1
    // makes git refuse the push.
    writeScript(
        remote.filePath(QStringLiteral("hooks/pre-receive")),
        "echo 'error: Pushes to main need a review' >&2\necho 'error: Open a pull request instead' >&2\nexit 1\n");
    GitFixture work = GitFixture::init(folder.filePath(QStringLiteral("work")));
    work.commit(QStringLiteral("first"), {{QStringLiteral("notes.txt"), "notes\n"}});

    // Pushes to a path, so the working repository needs no configured remote.
    const auto task = gitTask(work.path(), {QStringLiteral("push"), remote.path(), QStringLiteral("main")});
    const Error reparsed = reparse(failureOfRun(task));
    EXPECT_EQ(reparsed.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(reparsed.code(), VLRepositoryErrorPushRejected);
    EXPECT_EQ(reparsed.localizedDescription(), QStringLiteral("Push Failed"));
    // Just the two hook messages are left. Git's own lines about the refused push must not get
    // into the text.
    EXPECT_EQ(vl_rawOutput(reparsed), QStringLiteral("Pushes to main need a review\nOpen a pull request instead"));
    EXPECT_EQ(reparsed.userInfoValue(VLRepositoryTerminationStatusErrorKey).toInt(), 1);
    EXPECT_EQ(reparsed.userInfoValue(VLRepositoryShellCommandErrorKey).toStringList(),
              (QStringList{QStringLiteral("git"), QStringLiteral("push"), remote.path(), QStringLiteral("main")}));
}

// The table for the wrapper is asked about the error itself, and the table for libgit2 about the
// error underneath it. The cases place the same failures at different depths to tell the two
// lookups apart.
TEST(VLRepositoryErrors, LibgitErrorsAreTranslatedByTheWrapperTableFirst)
{
    const Error branchExists(
        VLGitErrorDomain, -4,
        {{ErrorLocalizedDescriptionKey,
          QStringLiteral("failed to write reference 'refs/heads/x': a reference with that name already exists.")}});
    const Error unknownLibgit2(VLGitErrorDomain, -1,
                               {{ErrorLocalizedDescriptionKey, QStringLiteral("something unforeseen")}});
    // Used twice: beneath a wrapper it becomes the patch error, but on its own it stays as it is.
    const Error patchFailed(VLGitErrorDomain, -1,
                            {{ErrorLocalizedDescriptionKey, QStringLiteral("hunk at line 3 did not apply")}});
    // Puts the given error beneath a general one of the same domain, whose message matches nothing
    // useful, so that a translation has to come from the inner error.
    auto wrapped = [](const Error &underlying, int code) {
        return Error(VLGitErrorDomain, code,
                     {{ErrorLocalizedDescriptionKey, QStringLiteral("The operation failed.")},
                      {ErrorUnderlyingErrorKey, QVariant::fromValue(underlying)}});
    };

    struct Case {
        const char *name;
        Error error;
        QString expectedDomain;
        int expectedCode;
    };
    const Case cases[] = {
        {"a libgit2 error matching the wrapper table by code", branchExists, VLRepositoryErrorDomain,
         VLRepositoryErrorBranchAlreadyExists},
        {"the libgit2 table wins when the wrapper table has nothing", wrapped(patchFailed, -1), VLRepositoryErrorDomain,
         VLRepositoryErrorPatchDoesNotApply},
        {"no entry at all: the error stays a libgit2 error", wrapped(unknownLibgit2, -1), VLGitErrorDomain, -1},
        {"a bare libgit2 error is not read through the libgit2 table", patchFailed, VLGitErrorDomain, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Error reparsed = reparse(c.error);
        EXPECT_EQ(reparsed.domain(), c.expectedDomain);
        EXPECT_EQ(reparsed.code(), c.expectedCode);
        if (c.expectedDomain == VLGitErrorDomain) {
            // Full equality, because an untranslated error must keep its description and cause as
            // well as its domain and code.
            EXPECT_EQ(reparsed, c.error);
        }
    }
}

TEST(VLRepositoryErrors, CodesComeFromTheEntrysIdentifier)
{
    TempDir bundle;
    QFile table(bundle.filePath(QStringLiteral("test-errors.json")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // Both patterns match "fatal: new", so the code field has to tell the entries apart. The
    // second entry also has an identifier the repository knows, while the first has one it does
    // not.
    table.write(R"([
        {"id": "SomethingNew", "code": 3, "regex": "^fatal: new$", "title": "New", "description": ""},
        {"id": "MergeConflicts", "code": 999, "regex": "^fatal: (.+)$", "title": "Merge {{1}}", "description": ""}
    ])");
    // Closing writes out what is still buffered; the lookup below opens the file anew.
    table.close();
    const Error error(VLTaskErrorDomain, VLTaskNonZeroExitStatus, {{VLTaskErrorString, QStringLiteral("fatal: new")}});
    const std::vector<Error> translations =
        VLRepositoryErrors::translatedGitError(error, QStringLiteral("test-errors"), {}, bundle.path()).toVector();
    // Fatal, since the lines below read the first element.
    ASSERT_EQ(translations.size(), 1u) << "the second entry's code does not fit the error";
    EXPECT_EQ(translations[0].code(), VLRepositoryErrorGitError) << "an identifier the repository does not know";
    EXPECT_EQ(translations[0].localizedDescription(), QStringLiteral("New"));
    // Two steps down: the translation wraps another error, and that one wraps the error passed in.
    EXPECT_EQ(translations[0].underlyingError().underlyingError(), error);

    // Now the code is 999 and the text fails the first pattern, so the second entry alone applies.
    const Error other(VLTaskErrorDomain, 999, {{VLTaskErrorString, QStringLiteral("fatal: other")}});
    const std::vector<Error> merged =
        VLRepositoryErrors::translatedGitError(other, QStringLiteral("test-errors"), {}, bundle.path()).toVector();
    ASSERT_EQ(merged.size(), 1u);
    // The 999 picked the entry but must not become the code of the result.
    EXPECT_EQ(merged[0].code(), VLRepositoryErrorMergeConflicts)
        << "the identifier decides the code, not the entry's code field";
}

TEST(VLRepositoryErrors, MessagesNameTheRepositoryAndItsRemote)
{
    // The first line ends in a carriage return and a line feed, so the pattern for it has to cope
    // with both.
    const Error hostDown(VLTaskErrorDomain, VLTaskNonZeroExitStatus,
                         {{VLTaskErrorString,
                           QStringLiteral("ssh: connect to host vantrel.com port 22: Connection refused\r\n"
                                          "fatal: Could not read from remote repository.")}});
    // Stored as output and not as error text, because git prints this message to standard output.
    const Error nothingToCommit(VLTaskErrorDomain, VLTaskNonZeroExitStatus,
                                {{VLTaskOutputString, QStringLiteral("nothing to commit, working tree clean")}});
    const Error lookupFailure(VLRepositoryErrorDomain, VLRepositoryErrorMissingRepository);

    struct Case {
        const char *name;
        std::shared_ptr<const VLGitErrorContext> connection;
        Error error;
        const char *expectedInDescription;
    };
    // The name case uses a remote lookup that never answers, so it passes only if this message
    // gets by without the remote's URL. The last four cases lack a usable remote or name and
    // expect the neutral wording instead.
    const Case cases[] = {
        {"the remote's URL",
         std::make_shared<FixedErrorContext>(
             QStringLiteral("notes"), rx::Signal<QString>::just(QStringLiteral("git@vantrel.com:ada/notes.git"))),
         hostDown, "git@vantrel.com:ada/notes.git"},
        {"the repository's name",
         std::make_shared<FixedErrorContext>(QStringLiteral("notes"), rx::Signal<QString>::never()), nothingToCommit,
         "“notes”"},
        // A remote that cannot be looked up (the folder of a failed clone is gone) does not hide
        // the git error; nor does a repository without a remote or a run without a connection.
        {"a failing remote lookup",
         std::make_shared<FixedErrorContext>(QStringLiteral("notes"), rx::Signal<QString>::error(lookupFailure)),
         hostDown, "the remote repository"},
        {"no remote",
         std::make_shared<FixedErrorContext>(QStringLiteral("notes"), rx::Signal<QString>::just(QString())), hostDown,
         "the remote repository"},
        {"no connection", nullptr, hostDown, "the remote repository"},
        {"no connection, no name", nullptr, nothingToCommit, "the repository"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Error reparsed = reparse(c.error, c.connection);
        EXPECT_EQ(reparsed.domain(), VLRepositoryErrorDomain);
        EXPECT_TRUE(reparsed.localizedRecoverySuggestion().contains(QString::fromUtf8(c.expectedInDescription)))
            << reparsed.localizedRecoverySuggestion().toStdString();
        // Double braces mark placeholders in the table texts. One left over would mean that a
        // message reached the user without its name or a fallback.
        EXPECT_FALSE(reparsed.localizedRecoverySuggestion().contains(QStringLiteral("{{")));
    }
}

TEST(VLRepositoryErrors, ATypedFailureTakesTheFailedSignalsPlace)
{
    const Error processError(VLTaskErrorDomain, VLTaskNonZeroExitStatus,
                             {{VLTaskErrorString, QStringLiteral("fatal: a branch named 'x' already exists")}});
    // The type argument lets the replacement stand where the operation's own signal stood: it
    // sends no int and fails with the translated error.
    const rx::Signal<int> operation = rx::Signal<int>::error(processError).catchError([](const Error &error) {
        return VLRepositoryErrors::reparsedErrorFromGitError<int>(error, nullptr);
    });
    // Starts as true so that the check below passes only if toVector() has cleared it.
    bool succeeded = true;
    Error error;
    EXPECT_TRUE(operation.toVector(&succeeded, &error).empty());
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(error.code(), VLRepositoryErrorBranchAlreadyExists);
}
