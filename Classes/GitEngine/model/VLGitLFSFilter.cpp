/*
 * Runs git-lfs as a libgit2 filter and keeps old file content recoverable while a checkout
 * replaces it. A stream gathers one file's content, and closing it hands everything to git-lfs,
 * through a pooled long-running process or one started for that file, with the result going to the
 * next stream. The pool keeps idle processes by repository folder and ends them from a background
 * scheduler. Separately, a checkout can run with wrapped callbacks that move existing LFS files
 * aside beforehand and afterwards restore those not reported as written.
 */
#include "VLGitLFSFilter.h"

#include "Localized.h"
#include "Log.h"
#include "Reactive/Scheduler.h"
#include "VLGitConnection.h"
#include "VLGitHandles.h"
#include "VLGitLFSFilterProcess.h"
#include "VLTask.h"

#include <git2.h>
#include <git2/sys/filter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

// Atomic because streams read it as they close, on whichever thread filters, while setStrategy may
// store a new value. A file still being gathered gets the strategy in force when it closes.
std::atomic<VLGitLFSFilter::Strategy> currentStrategy{VLGitLFSFilter::Strategy::LongRunningProcess};

// ---- The idle filter processes, by repository folder

class ProcessPool {
public:
    static ProcessPool &shared()
    {
        // Never destroyed: filtering may still run while the process exits.
        static auto *const pool = new ProcessPool();
        return *pool;
    }

    // The process leaves the pool while in use, so two files filtered at once get two processes.
    // With none idle, a new one is started after the lock's scope has ended, so that starting it
    // does not hold up other threads.
    std::unique_ptr<VLGitLFSFilterProcess> take(const QString &folder, QString *failure)
    {
        {
            std::lock_guard lock(mutex);
            auto found = idle.find(folder);
            if (found != idle.end() && !found->second.empty()) {
                auto process = std::move(found->second.back().process);
                found->second.pop_back();
                if (found->second.empty())
                    idle.erase(found);
                return process;
            }
        }
        return VLGitLFSFilterProcess::start(folder, failure);
    }

    void give(std::unique_ptr<VLGitLFSFilterProcess> process)
    {
        if (!process->isUsable())
            return;  // ends here, on the filtering thread: a broken child has ended already
        std::lock_guard lock(mutex);
        // Since C++17 the object expression is evaluated before the argument, so folder() is read
        // while process still holds its pointer.
        idle[process->folder()].push_back({std::move(process), Clock::now()});
        scheduleReaping();
    }

    void closeAll() { reap(true); }

    int count() const
    {
        std::lock_guard lock(mutex);
        int total = 0;
        for (const auto &entry : idle)
            total += int(entry.second.size());
        return total;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Idle {
        std::unique_ptr<VLGitLFSFilterProcess> process;
        Clock::time_point since;
    };

    // Lock held.
    void scheduleReaping()
    {
        // One timer serves the whole pool. If the lifetime were 10 s, a process returned at 0 s
        // sets it for 10 s and one returned at 5 s sets none; the reaping at 10 s finds the second
        // still young and sets a timer for 20 s. A process left idle thus lasts between one and
        // about two lifetimes.
        if (reapingScheduled)
            return;
        reapingScheduled = true;
        reaper->after(VLGitLFSFilter::idleProcessLifetime, [this] {
            {
                // Cleared before reap runs: with the flag still set, reap's own call to
                // scheduleReaping would return at once and the remaining processes would have no
                // timer.
                std::lock_guard lock(mutex);
                reapingScheduled = false;
            }
            reap(false);
        });
    }

    void reap(bool all)
    {
        std::vector<std::unique_ptr<VLGitLFSFilterProcess>> ending;
        {
            std::lock_guard lock(mutex);
            const auto limit = Clock::now()
                - std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(VLGitLFSFilter::idleProcessLifetime));
            for (auto entry = idle.begin(); entry != idle.end();) {
                auto &list = entry->second;
                for (auto item = list.begin(); item != list.end();) {
                    if (all || item->since <= limit) {
                        ending.push_back(std::move(item->process));
                        item = list.erase(item);
                    } else {
                        ++item;
                    }
                }
                entry = list.empty() ? idle.erase(entry) : std::next(entry);
            }
            if (!idle.empty())
                scheduleReaping();
        }
        // The processes end outside the lock: each waits for its child to exit.
        ending.clear();
    }

    mutable std::mutex mutex;
    std::map<QString, std::vector<Idle>> idle;
    bool reapingScheduled = false;
    const rx::SchedulerPtr reaper =
        rx::Scheduler::create(vl::DispatchPriority::Background, QStringLiteral("VLGitLFSFilter.idleProcesses"));
};

// ---- The filter's stream

QString folderOfRepository(git_repository *repository)
{
    const char *workdir = git_repository_workdir(repository);
    return QFile::decodeName(workdir ? workdir : git_repository_path(repository));
}

// What git-lfs makes of one file, streamed into the next stream of libgit2's chain.
struct FilterRun {
    git_writestream *next = nullptr;
    bool smudging = true;
    QString folder;
    QByteArray path;
    // Empty but never null: libgit2 writes nothing at all for an empty file, and a git-lfs run
    // takes its input as present.
    QByteArray input{""};

    bool runWithFilterProcess(QString *failure)
    {
        auto process = ProcessPool::shared().take(folder, failure);
        if (!process)
            return false;
        const bool succeeded = process->filter(
            smudging ? "smudge" : "clean", path, input,
            [this](const char *bytes, size_t length) { return next->write(next, bytes, length) == 0; }, failure);
        // Given back after a failure too; give lets go of it when it is no longer usable.
        ProcessPool::shared().give(std::move(process));
        return succeeded;
    }

    bool runWithOwnProcess(QString *failure)
    {
        const auto run = VLGitConnection::runGitLFSFilterWithMode(smudging ? GIT_FILTER_TO_WORKTREE : GIT_FILTER_TO_ODB,
                                                                  QUrl::fromLocalFile(folder), {}, input);
        bool success = false;
        Error error;
        // The output is written on in one piece once success is known, so a failed run passes
        // nothing to the next stream.
        const std::optional<QByteArray> output = run.first.first(&success, &error);
        if (!success) {
            const QString said = error.userInfoValue(VLTaskErrorString).toString().trimmed();
            *failure = said.isEmpty() ? error.localizedDescription() : said;
            return false;
        }
        const QByteArray bytes = output.value_or(QByteArray());
        if (next->write(next, bytes.constData(), size_t(bytes.size())) != 0) {
            *failure = vl::localized("The filtered content could not be written.");
            return false;
        }
        return true;
    }

    // The filtering happens here, when the input is complete. On success the next stream's code is
    // the result; on failure that stream is closed all the same, its code is ignored, and libgit2
    // gets -1 with a message.
    int close()
    {
        QString failure;
        const bool succeeded = currentStrategy.load() == VLGitLFSFilter::Strategy::LongRunningProcess
            ? runWithFilterProcess(&failure)
            : runWithOwnProcess(&failure);
        if (!succeeded) {
            // The next stream is closed before the error is set, so its own closing cannot replace
            // git-lfs's message.
            next->close(next);
            const QString file = QString::fromUtf8(path);
            const QString message = smudging
                ? vl::localized("Git LFS could not check out \"%1\": %2").arg(file, failure)
                : vl::localized("Git LFS could not store \"%1\": %2").arg(file, failure);
            git_error_set_str(GIT_ERROR_FILTER, message.toUtf8().constData());
            return -1;
        }
        return next->close(next);
    }
};

// libgit2 sees the first member; the run follows it.
struct FilterStream {
    git_writestream base;
    FilterRun *run;
};

int streamWrite(git_writestream *stream, const char *buffer, size_t length)
{
    // The cast relies on base being the first member, so that both structs share one address. The
    // bytes are only gathered; nothing goes to the next stream yet.
    reinterpret_cast<FilterStream *>(stream)->run->input.append(buffer, qsizetype(length));
    return 0;
}

int streamClose(git_writestream *stream)
{
    return reinterpret_cast<FilterStream *>(stream)->run->close();
}

void streamFree(git_writestream *stream)
{
    // The run and the stream are the two allocations of openStream; run->next is left to libgit2,
    // whose chain it belongs to.
    auto *filterStream = reinterpret_cast<FilterStream *>(stream);
    delete filterStream->run;
    delete filterStream;
}

// What the run needs from the source is taken here, so closing does not consult the source again.
// Any mode but GIT_FILTER_TO_WORKTREE counts as cleaning.
int openStream(git_writestream **out, git_filter *, void **, const git_filter_source *source, git_writestream *next)
{
    auto *run = new FilterRun();
    run->next = next;
    run->smudging = git_filter_source_mode(source) == GIT_FILTER_TO_WORKTREE;
    run->folder = folderOfRepository(git_filter_source_repo(source));
    run->path = QByteArray(git_filter_source_path(source));
    auto *stream = new FilterStream{{}, run};
    stream->base.write = streamWrite;
    stream->base.close = streamClose;
    stream->base.free = streamFree;
    *out = &stream->base;
    return 0;
}

// ---- Keeping old content through a checkout

class CheckoutProtection {
public:
    // Copies the caller's options, or takes the defaults for null, and replaces the callbacks with
    // its own, which call the caller's in turn. The object itself is the payload, so it must stay
    // at its address and outlive the checkout.
    CheckoutProtection(git_repository *repository, const git_checkout_options *given) : repository(repository)
    {
        if (given)
            options = *given;
        else
            git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
        callerNotify = options.notify_cb;
        callerNotifyPayload = options.notify_payload;
        callerNotifyFlags = options.notify_flags;
        callerProgress = options.progress_cb;
        callerProgressPayload = options.progress_payload;
        // This makes libgit2 report updates the caller may not have asked for; the original flags,
        // saved above, let notify hold those back from the caller.
        options.notify_flags |= GIT_CHECKOUT_NOTIFY_UPDATED;
        options.notify_cb = notify;
        options.notify_payload = this;
        options.progress_cb = progress;
        options.progress_payload = this;
    }

    const git_checkout_options *checkoutOptions() const { return &options; }

    // Puts back what was not written completely and drops the old copies of the rest.
    void finish()
    {
        // A path is in written once the progress callback has named it. The others are renamed
        // back over whatever the checkout left there, after recreating a parent folder it may have
        // removed.
        for (const SetAside &entry : setAside) {
            const QString target = workdir + QFile::decodeName(entry.path);
            if (written.contains(entry.path)) {
                QFile::remove(entry.copy);
                continue;
            }
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (::rename(QFile::encodeName(entry.copy).constData(), QFile::encodeName(target).constData()) != 0) {
                VL_LOG(QStringLiteral("Could not put back %1 from %2: %3")
                           .arg(target, entry.copy, QString::fromLocal8Bit(strerror(errno))));
                keepFolder = true;
            }
        }
        // After a failed rename the folder stays, since it still holds that file's old content.
        if (!folder.isEmpty() && !keepFolder)
            QDir().rmdir(folder);
    }

private:
    struct SetAside {
        QByteArray path;
        QString copy;
    };

    static int notify(git_checkout_notify_t why, const char *path, const git_diff_file *baseline,
                      const git_diff_file *target, const git_diff_file *workdirFile, void *payload)
    {
        auto *self = static_cast<CheckoutProtection *>(payload);
        // The caller answers first, so when it cancels, this file has not been moved. libgit2
        // sends these notifications before it changes files on disk, which is why a rename from
        // here comes in time.
        if (self->callerNotify && (self->callerNotifyFlags & unsigned(why)) != 0) {
            const int answer = self->callerNotify(why, path, baseline, target, workdirFile, self->callerNotifyPayload);
            if (answer != 0)
                return answer;
        }
        if (why != GIT_CHECKOUT_NOTIFY_UPDATED || !workdirFile)
            return 0;
        return self->setAsideIfGitLFS(path);
    }

    static void progress(const char *path, size_t completedSteps, size_t totalSteps, void *payload)
    {
        auto *self = static_cast<CheckoutProtection *>(payload);
        // libgit2 reports a path once its step is done, so a file whose writing failed is missing
        // from the set and finish restores it. The path is null in the call made before the first
        // step.
        if (path)
            self->written.insert(QByteArray(path));
        if (self->callerProgress)
            self->callerProgress(path, completedSteps, totalSteps, self->callerProgressPayload);
    }

    int setAsideIfGitLFS(const char *path)
    {
        const char *value = nullptr;
        if (git_attr_get(&value, repository, GIT_ATTR_CHECK_FILE_THEN_INDEX, path, "filter") < 0) {
            git_error_clear();
            return 0;
        }
        // An attribute can also be set, unset or unspecified without a string, so its kind is
        // tested before the text.
        if (git_attr_value(value) != GIT_ATTR_VALUE_STRING || qstrcmp(value, "lfs") != 0)
            return 0;
        if (workdir.isEmpty())
            workdir = folderOfRepository(repository);
        const QByteArray original = QFile::encodeName(workdir) + path;
        struct stat status;
        // With lstat a symbolic link is no regular file and is left alone, as is a path with
        // nothing there to keep.
        if (::lstat(original.constData(), &status) != 0 || !S_ISREG(status.st_mode))
            return 0;
        // Made for the first file that needs it, so a checkout without LFS files creates no
        // folder. mkdtemp replaces the X's in place, which is why the name is read back from
        // pattern.
        if (folder.isEmpty()) {
            QByteArray pattern = QFile::encodeName(QDir(QFile::decodeName(git_repository_path(repository)))
                                                       .filePath(QStringLiteral("vantrel-lfs-checkout.XXXXXX")));
            if (!::mkdtemp(pattern.data()))
                return refuse(path, errno);
            folder = QFile::decodeName(pattern);
        }
        // Copies are numbered, so a path such as "a/b.bin" needs no subfolder: the third file
        // becomes "2". The number grows only after a successful rename, so no earlier copy is
        // overwritten.
        const QString copy = QDir(folder).filePath(QString::number(setAside.size()));
        // A rename keeps even a large file's old content at no cost; the git directory lies on the
        // work tree's file system in all but unusual set-ups, which a failed rename refuses.
        if (::rename(original.constData(), QFile::encodeName(copy).constData()) != 0)
            return refuse(path, errno);
        setAside.push_back({QByteArray(path), copy});
        return 0;
    }

    static int refuse(const char *path, int errorNumber)
    {
        const QString message = vl::localized("Could not keep the old content of \"%1\" while checking it out: %2")
                                    .arg(QString::fromUtf8(path), QString::fromLocal8Bit(strerror(errorNumber)));
        git_error_set_str(GIT_ERROR_OS, message.toUtf8().constData());
        // A nonzero answer from notify cancels the checkout; finish then puts back the files
        // already moved.
        return GIT_EUSER;
    }

    git_repository *const repository;
    git_checkout_options options;
    git_checkout_notify_cb callerNotify = nullptr;
    void *callerNotifyPayload = nullptr;
    unsigned int callerNotifyFlags = 0;
    git_checkout_progress_cb callerProgress = nullptr;
    void *callerProgressPayload = nullptr;

    QString workdir;
    QString folder;
    bool keepFolder = false;
    std::vector<SetAside> setAside;
    QSet<QByteArray> written;
};

}  // namespace

int VLGitLFSFilter::registerFilter()
{
    vl_initializeLibgit2();
    // libgit2 keeps the filter for the life of the process.
    static git_filter *const filter = [] {
        auto *created = new git_filter();
        git_filter_init(created, GIT_FILTER_VERSION);
        created->attributes = "filter=lfs";
        created->stream = openStream;
        return created;
    }();
    // The attribute string above limits the filter to paths whose filter attribute is lfs. libgit2
    // refuses a name that is already registered, so a repeated call returns its error code while
    // the first registration stays.
    return git_filter_register("lfs", filter, 0);
}

void VLGitLFSFilter::setStrategy(Strategy strategy)
{
    currentStrategy.store(strategy);
}

VLGitLFSFilter::Strategy VLGitLFSFilter::strategy()
{
    return currentStrategy.load();
}

void VLGitLFSFilter::closeIdleProcesses()
{
    // Ends the idle processes; one busy with a file is not in the pool and comes back to it
    // afterwards if still usable.
    ProcessPool::shared().closeAll();
}

int VLGitLFSFilter::idleProcessCount()
{
    return ProcessPool::shared().count();
}

int VLGitLFSFilter::runCheckoutProtectingGitLFSFiles(git_repository *repository, const git_checkout_options *options,
                                                     const std::function<int(const git_checkout_options *)> &operation)
{
    // The operation must pass the options it is given to its checkout, or no file is set aside. A
    // file that cannot be put back is logged and does not change the returned code.
    CheckoutProtection protection(repository, options);
    const int code = operation(protection.checkoutOptions());
    // libgit2's error stays the thread's last error: putting files back uses no libgit2 call.
    protection.finish();
    return code;
}
