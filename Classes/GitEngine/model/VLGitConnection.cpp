/*
 * Runs the bundled git as a child process and opens the libgit2 repository that a connection's
 * queries share. A git run goes from words to bytes to a task with a prepared environment, then
 * through launchTask, which sets the folder and translates errors. Queries start at
 * repositoryHandle, whose cached handle the index, HEAD and git directory lookups build on. This
 * instance work is deferred to subscription and runs on the connection's serial scheduler. Its
 * signals hold the connection strongly, so the destructor, which completes the subjects, runs only
 * after they are released.
 */
#include "VLGitConnection.h"

#include "Bundle.h"
#include "Extensions/VLBundleExtensions.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLRepository.h"
#include "VLRepositoryErrors.h"
#include "VLTask.h"
#include "VLTaskInputBuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace {

// Indexed by the enum's value, so the order must match VLGitConnectionUpdate: Remote is 3 and
// picks "-remoteUpdated". An enum value added without a name here would leave a null pointer in
// the array.
const char *const subjectNames[VLGitConnectionUpdateCount] = {
    "-workingDirectoryUpdated", "-HEADUpdated",   "-branchesUpdated", "-remoteUpdated",
    "-pushCompleted",           "-pullCompleted", "-fetchCompleted",
};

// Only joins the paths and does not look at the disk: a resource that is absent still gives a URL,
// and the failure shows when the URL is used.
QUrl resourceURL(const QString &relativePath)
{
    return QUrl::fromLocalFile(QDir(vl::resourcesPath()).filePath(relativePath));
}

}  // namespace

// The object must be born in a shared_ptr, because sendUpdate() calls weak_from_this() and the
// operations call shared_from_this(), which throws when no shared_ptr owns the object.
std::shared_ptr<VLGitConnection> VLGitConnection::create(const std::shared_ptr<VLRepository> &repository)
{
    return std::make_shared<VLGitConnection>(Private(), repository, schedulerPriority(), schedulerName());
}

QString VLGitConnection::schedulerName()
{
    return vl::bundleIdentifier() + QStringLiteral(".VLGitConnection");
}

VLGitConnection::VLGitConnection(Private, const std::shared_ptr<VLRepository> &repository,
                                 vl::DispatchPriority priority, const QString &name)
    : owner(repository), serialScheduler(rx::Scheduler::create(priority, name))
{
    VL_ASSERT(repository != nullptr);
    // repositoryHandle() calls libgit2 without initialising it first, so this has to happen before
    // the connection can be used.
    vl_initializeLibgit2();
    // The description contains the object's address, so the subjects of connections that live at
    // the same time have different names, such as "<VLGitConnection: 0x7f10> -HEADUpdated".
    const QString prefix = description() + u' ';
    for (int index = 0; index < VLGitConnectionUpdateCount; ++index)
        updateSubjects[size_t(index)] =
            rx::Subject<VLGitConnectionRef>(prefix + QString::fromLatin1(subjectNames[index]));
    benchmarks = rx::Subject<VLBenchmarkRecord>(prefix + QStringLiteral("-benchmarkCompleted"));
}

// The last shared_ptr is gone when this runs, so the references sent earlier have expired. A
// listener served from here learns that the change happened, but lock() on its value gives null.
VLGitConnection::~VLGitConnection()
{
    // Listeners that wait for the last value of a subject (the repository's announcements) are
    // served now, once the operation that used the connection is over.
    for (const auto &subject : updateSubjects)
        subject.sendCompleted();
    benchmarks.sendCompleted();
}

QString VLGitConnection::description() const
{
    return QStringLiteral("<VLGitConnection: 0x%1>").arg(quintptr(this), 0, 16);
}

// The kind indexes the array without a bounds check: WorkingDirectory is slot 0, FetchCompleted
// slot 6.
void VLGitConnection::sendUpdate(VLGitConnectionUpdate kind)
{
    updateSubjects[size_t(kind)].sendNext(weak_from_this());
}

void VLGitConnection::noteWorkingDirectoryChanged()
{
    sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
}

// ---- Error context

QString VLGitConnection::repositoryLocalName() const
{
    return owner->localName();
}

rx::Signal<QString> VLGitConnection::defaultRemoteURLString() const
{
    // The error-context interface is const while findDefaultRemote() is not, hence the cast.
    // Without a remote the signal sends a null string instead of failing, so error translation can
    // go on.
    const auto self = std::const_pointer_cast<VLGitConnection>(shared_from_this());
    return self->findDefaultRemote().map(
        [](const std::optional<VLGitRemote> &remote) { return remote ? remote->URLString() : QString(); });
}

// ---- Resources

QUrl VLGitConnection::gitFolderURL()
{
    return resourceURL(QStringLiteral("git"));
}
QUrl VLGitConnection::gitExecutableURL()
{
    return resourceURL(QStringLiteral("git/bin/git"));
}
QUrl VLGitConnection::gitTemplateFolderURL()
{
    return resourceURL(QStringLiteral("git/share/git-core/templates"));
}
QUrl VLGitConnection::gitLFSFolderURL()
{
    return resourceURL(QStringLiteral("git-lfs"));
}
QUrl VLGitConnection::gitLFSExecutableURL()
{
    return resourceURL(QStringLiteral("git-lfs/bin/git-lfs"));
}

QString VLGitConnection::askPassPath()
{
    // The path ends up in GIT_ASKPASS, and git skips the prompt program when that variable is
    // empty, so an empty result is caught here.
    const QString path = seriouslyFindPathForAlternativeExecutable(QStringLiteral("vantrel-desktop-login"));
    VL_ASSERT_MSG(!path.isEmpty(), QStringLiteral("vantrel-desktop-login must be built beside the application."));
    return path;
}

QString VLGitConnection::sshAskPassPath()
{
    const QString path = seriouslyFindPathForAlternativeExecutable(QStringLiteral("vantrel-desktop-login-ssh"));
    VL_ASSERT_MSG(!path.isEmpty(), QStringLiteral("vantrel-desktop-login-ssh must be built beside the application."));
    return path;
}

// ---- Environment

const QStringList &VLGitConnection::repositoryLocalEnvironmentVariables()
{
    // What `git rev-parse --local-env-vars` lists for the bundled git. Kept for the whole process
    // (never destroyed), since git work may still run while the process exits.
    static const QStringList *const variables = new QStringList{
        QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"),
        QStringLiteral("GIT_CONFIG"),
        QStringLiteral("GIT_CONFIG_PARAMETERS"),
        QStringLiteral("GIT_CONFIG_COUNT"),
        QStringLiteral("GIT_OBJECT_DIRECTORY"),
        QStringLiteral("GIT_DIR"),
        QStringLiteral("GIT_WORK_TREE"),
        QStringLiteral("GIT_IMPLICIT_WORK_TREE"),
        QStringLiteral("GIT_GRAFT_FILE"),
        QStringLiteral("GIT_INDEX_FILE"),
        QStringLiteral("GIT_NO_REPLACE_OBJECTS"),
        QStringLiteral("GIT_REPLACE_REF_BASE"),
        QStringLiteral("GIT_PREFIX"),
        QStringLiteral("GIT_INTERNAL_SUPER_PREFIX"),
        QStringLiteral("GIT_SHALLOW_FILE"),
        QStringLiteral("GIT_COMMON_DIR"),
    };
    return *variables;
}

QMap<QString, QString> VLGitConnection::gitEnvironment(const QMap<QString, QString> &applicationEnvironment)
{
    // The edits go to a copy, because PATH and VL_CUSTOM_PATH are read again below from the
    // untouched argument.
    QMap<QString, QString> environment = applicationEnvironment;
    // These two make the dynamic loader of macOS and of Linux load extra libraries into a process.
    // Left in place, a library preloaded into the application would also be loaded into git and
    // its helpers.
    environment.remove(QStringLiteral("DYLD_INSERT_LIBRARIES"));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    // Started from inside a git hook or a shell that git set up, the application inherits
    // variables that would make every git it runs act on that other repository.
    for (const QString &variable : repositoryLocalEnvironmentVariables())
        environment.remove(variable);

    // The error-translation tables match git's English messages; the character set stays the user's,
    // so paths and text in other scripts pass unchanged.
    environment.remove(QStringLiteral("LC_ALL"));
    // LC_ALL overrides LC_MESSAGES, and gettext's LANGUAGE chooses translations by itself, so both
    // are removed before the message language is fixed. LANG and LC_CTYPE are not touched.
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));

    // ssh shows the credential prompt only when told to; the prompt program needs the
    // application's display to show its dialog, so DISPLAY stays as it is.
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    // insert() replaces an existing value, so a prompt program inherited from the user's shell
    // gives way to the application's.
    environment.insert(QStringLiteral("GIT_ASKPASS"), askPassPath());
    environment.insert(QStringLiteral("SSH_ASKPASS"), sshAskPassPath());

    const QString gitFolder = gitFolderURL().toLocalFile();
    QStringList folders;
    // An empty entry would put the current folder on git's path.
    const QString customPath = applicationEnvironment.value(QStringLiteral("VL_CUSTOM_PATH"));
    // The custom folder goes first because PATH is searched from left to right: a program there
    // wins over the bundled one of the same name.
    if (!customPath.isEmpty())
        folders << customPath;
    folders << QDir(gitFolder).filePath(QStringLiteral("bin"))
            << QDir(gitFolder).filePath(QStringLiteral("libexec/git-core"))
            << QDir(gitLFSFolderURL().toLocalFile()).filePath(QStringLiteral("bin"));
    // With VL_CUSTOM_PATH=/opt/x and PATH=/usr/bin, the final PATH is /opt/x, the bundled git's
    // bin and libexec/git-core, git-lfs/bin, then /usr/bin.
    const QString searchPath = folders.join(u':');
    // git's own helpers: one folder, not a list. git's shell scripts (git submodule among them)
    // source files from "$(git --exec-path)/…", which a list makes a path that does not exist;
    // git finds everything else (git-lfs, the custom path) on PATH.
    environment.insert(QStringLiteral("GIT_EXEC_PATH"), QDir(gitFolder).filePath(QStringLiteral("libexec/git-core")));

    const QString applicationPath = applicationEnvironment.value(QStringLiteral("PATH"));
    // The colon is added only when something follows it; a trailing one would be an empty entry,
    // which also means the current folder.
    environment.insert(QStringLiteral("PATH"),
                       applicationPath.isEmpty() ? searchPath : searchPath + u':' + applicationPath);
    environment.insert(QStringLiteral("GITPERLLIB"), QDir(gitFolder).filePath(QStringLiteral("libexec/git-core/perl")));
    // git init and git clone fill a new git directory from this folder.
    environment.insert(QStringLiteral("GIT_TEMPLATE_DIR"), gitTemplateFolderURL().toLocalFile());
    return environment;
}

QMap<QString, QString> VLGitConnection::gitEnvironment()
{
    // Read again for each task rather than cached, so a variable the application changes while
    // running reaches the next git it starts.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> application;
    for (const QString &key : system.keys())
        application.insert(key, system.value(key));
    return gitEnvironment(application);
}

// ---- Running git

std::shared_ptr<VLTask> VLGitConnection::shellTaskWithArguments(const QStringList &arguments)
{
    return shellTaskWithArguments(argumentBytes(arguments));
}

std::shared_ptr<VLTask> VLGitConnection::shellTaskWithArguments(const QList<QByteArray> &arguments)
{
    // A bare "git" only prints its usage, so an empty list is a caller's mistake.
    VL_ASSERT(!arguments.isEmpty());
    auto task = VLTask::create(gitExecutableURL(), arguments);
    configureTaskEnvironment(task);
    return task;
}

QList<QByteArray> VLGitConnection::argumentBytes(const QStringList &words)
{
    QList<QByteArray> bytes;
    bytes.reserve(words.size());
    for (const QString &word : words)
        bytes.append(word.toUtf8());
    return bytes;
}

void VLGitConnection::configureTaskEnvironment(const std::shared_ptr<VLTask> &task)
{
    VL_ASSERT(task != nullptr);
    task->setEnvironmentVariables(gitEnvironment());
    task->setInputBuffer(VLTaskInputBuffer::nullDeviceBuffer());
}

rx::Signal<QByteArray> VLGitConnection::launchTask(const std::shared_ptr<VLTask> &task,
                                                   const std::shared_ptr<VLRepository> &repository,
                                                   const rx::SchedulerPtr &scheduler,
                                                   const std::shared_ptr<VLGitConnection> &connection)
{
    // The task is made by the caller and captured below. Since a task runs once, the returned
    // signal is good for one subscription; runShellWithArguments(QList) therefore wraps the whole
    // call in a defer of its own.
    VL_ASSERT(task != nullptr);
    VL_ASSERT(scheduler != nullptr);
    // Error translation reads the repository's name and default remote through the connection, so
    // a run in a repository cannot do without one.
    VL_ASSERT(repository == nullptr || connection != nullptr);
    auto run = rx::Signal<QByteArray>::defer([task, repository, scheduler] {
        if (repository) {
            const VLFileLocationPtr location = repository->fileLocation();
            // A missing location and a location that no longer resolves both become the empty
            // path, so the one test below covers both.
            const QString path = location ? location->fileReferencePath() : QString();
            if (path.isEmpty()) {
                // Without its folder, git would run in the application's folder, possibly inside
                // another repository.
                return rx::Signal<QByteArray>::error(qrv_errorWithDomain(
                    VLRepositoryErrorDomain, VLRepositoryErrorMissingRepository,
                    {{ErrorLocalizedDescriptionKey, vl::localized("Missing repository")},
                     {ErrorLocalizedRecoverySuggestionKey,
                      vl::localized("Could not load repository data because the repository has moved on disk.")}}));
            }
            task->setCurrentDirectoryURL(QUrl::fromLocalFile(path));
        }
        return task->launchWithScheduler(scheduler);
    });
    // The handler wraps the whole deferred signal, so the missing-folder error made above goes
    // through translation as well as the failures of the git run.
    return run.catchError([connection](const Error &error) {
        return VLRepositoryErrors::reparsedErrorFromGitError<QByteArray>(error, connection);
    });
}

rx::Signal<QByteArray> VLGitConnection::runShellWithArguments(const QStringList &arguments,
                                                              const rx::SchedulerPtr &scheduler)
{
    return launchTask(shellTaskWithArguments(arguments), nullptr, scheduler, nullptr);
}

rx::Signal<QByteArray> VLGitConnection::runShellWithArguments(const QStringList &arguments)
{
    return runShellWithArguments(argumentBytes(arguments));
}

rx::Signal<QByteArray> VLGitConnection::runShellWithArguments(const QList<QByteArray> &arguments)
{
    // The strong reference keeps the connection, its scheduler and its repository alive for as
    // long as the signal exists, even if the caller drops its own pointer.
    auto self = shared_from_this();
    // A new task for every subscription: a task runs once.
    auto run = rx::Signal<QByteArray>::defer([self, arguments] {
        return launchTask(shellTaskWithArguments(arguments), self->owner, self->serialScheduler, self);
    });
    // This text only names the timing record: {"fetch", "--prune"} becomes "fetch --prune". Bytes
    // that are not valid UTF-8 are lost in the conversion, so it must not be used to run git.
    QStringList words;
    for (const QByteArray &argument : arguments)
        words.append(QString::fromUtf8(argument));
    return vl_benchmarkWithName(run, words.join(u' '), self);
}

// ---- Handles

rx::Signal<VLGitRepositoryHandle> VLGitConnection::repositoryHandle()
{
    auto self = shared_from_this();
    auto open = rx::Signal<VLGitRepositoryHandle>::defer([self] {
        // Checked at each subscription rather than when the signal is made, so a signal created
        // before the first open still picks up the cached handle.
        if (self->cachedRepository)
            return rx::Signal<VLGitRepositoryHandle>::just(self->cachedRepository);
        return self->owner->resolvedPath().flattenMap([self](const QString &path) {
            git_repository *repository = nullptr;
            // encodeName gives the bytes the file system uses for the path. The temporary array
            // lives until the call returns, which is long enough for the pointer.
            int code = git_repository_open(&repository, QFile::encodeName(path).constData());
            // Until it is shared below, the raw repository belongs to this function. If opening
            // gives 0 and loading the parts gives -1, the code is -1 and the repository is freed
            // here. If opening itself fails, say with -3, the && stops at once: no parts are
            // loaded and nothing is freed.
            if (code == 0 && (code = vl_gitLoadRepositoryParts(repository)) < 0)
                git_repository_free(repository);
            if (code < 0)
                return rx::Signal<VLGitRepositoryHandle>::error(vl_gitError(code));
            // Stored only after both steps succeeded, so a failure leaves the cache empty and the
            // next subscription tries again.
            self->cachedRepository = vl_gitShareRepository(repository);
            return rx::Signal<VLGitRepositoryHandle>::just(self->cachedRepository);
        });
    });
    // subscribeOn covers the cache test as well as the opening, which keeps the cached handle on
    // one scheduler without a lock. Whatever went wrong, callers see the same "Missing repository"
    // error and find the cause under ErrorUnderlyingErrorKey.
    auto handle = open.subscribeOn(serialScheduler).catchError([](const Error &error) {
        return rx::Signal<VLGitRepositoryHandle>::error(qrv_errorWithDomain(
            VLRepositoryErrorDomain, VLRepositoryErrorMissingRepository,
            {{ErrorLocalizedDescriptionKey, vl::localized("Missing repository")},
             {ErrorLocalizedRecoverySuggestionKey,
              vl::localized("Could not load repository data because the repository has moved on disk.")},
             {ErrorUnderlyingErrorKey, error.isNull() ? QVariant() : QVariant::fromValue(error)}}));
    });
    return vl_benchmarkWithSelector(handle, "repositoryHandle", self)
        .setName(QStringLiteral("%1 repositoryHandle").arg(description()));
}

rx::Signal<VLGitIndexHandle> VLGitConnection::indexHandle()
{
    // libgit2 keeps one index object per repository, so handles obtained from the same connection
    // share their in-memory changes, even those not written to disk.
    return withRepository<VLGitIndexHandle>([](const VLGitRepositoryHandle &repository) {
        git_index *index = nullptr;
        const int code = git_repository_index(&index, repository.get());
        if (code < 0)
            return rx::Signal<VLGitIndexHandle>::error(vl_gitError(code));
        // The repository handle goes along because a libgit2 object is tied to the repository it
        // came from.
        return rx::Signal<VLGitIndexHandle>::just(vl_gitShare(index, repository));
    });
}

rx::Signal<QUrl> VLGitConnection::gitDirectoryURL()
{
    return repositoryHandle().map([](const VLGitRepositoryHandle &repository) {
        // decodeName reverses the encoding used when opening. For an ordinary repository in /w/app
        // the path is "/w/app/.git/", with the trailing slash that libgit2 adds.
        return QUrl::fromLocalFile(QFile::decodeName(git_repository_path(repository.get())));
    });
}

rx::Signal<bool> VLGitConnection::gitDirectoryExists()
{
    // A successful repositoryHandle() is not enough, since the handle may be cached from before
    // the folder was deleted; the disk is therefore asked each time. A failure to open becomes
    // false.
    return gitDirectoryURL()
        .map([](const QUrl &url) { return QFileInfo::exists(url.toLocalFile()); })
        .catchTo(rx::Signal<bool>::just(false));
}

rx::Signal<VLGitCommitHandle> VLGitConnection::HEADCommit()
{
    return withRepository<VLGitCommitHandle>([](const VLGitRepositoryHandle &repository) {
        git_reference *head = nullptr;
        // libgit2 follows a symbolic HEAD to the branch it names. In a repository without commits
        // this fails with the unborn-branch code, which is passed on as a libgit2 error and not as
        // the "not found" error below.
        const int code = git_repository_head(&head, repository.get());
        if (code < 0)
            return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
        // Frees the reference on each return below. The target pointer points into the reference,
        // so this owner has to stay in scope until the commit lookup is done.
        VLGitOwned<git_reference> ownedHead(head);
        const git_oid *target = git_reference_target(head);
        // Null when the reference does not hold an object ID directly.
        if (!target) {
            return rx::Signal<VLGitCommitHandle>::error(qrv_errorWithDomain(
                VLRepositoryErrorDomain, VLRepositoryErrorHEADCommitNotFound,
                {{ErrorLocalizedDescriptionKey, vl::localized("Could Not Read Commits")},
                 {ErrorLocalizedRecoverySuggestionKey,
                  vl::localized(
                      "The repository's latest commit could not be found. Make sure the repository has not moved "
                      "on disk and try again.")}}));
        }
        git_commit *commit = nullptr;
        // Fails when the object is absent from the database or is not a commit.
        const int lookup = git_commit_lookup(&commit, repository.get(), target);
        if (lookup < 0)
            return rx::Signal<VLGitCommitHandle>::error(vl_gitError(lookup));
        return rx::Signal<VLGitCommitHandle>::just(vl_gitShare(commit, repository));
    });
}
