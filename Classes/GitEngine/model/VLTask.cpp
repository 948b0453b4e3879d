#include "VLTask.h"

#include "GitEngine/VLChildSpawnAttributes.h"
#include "GitEngine/VLCredentialRedaction.h"

#include "Extensions/VLStringExtensions.h"
#include "Dispatch/BlockingScope.h"
#include "Log.h"
#include "QRVErrorExtensions.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

const QString VLTaskErrorDomain = QStringLiteral("com.vantrel.Vantrel.VLTask");
const QString VLTaskOutputString = QStringLiteral("VLTaskOutputString");
const QString VLTaskErrorString = QStringLiteral("VLTaskErrorString");
const QString VLTaskTask = QStringLiteral("VLTaskTask");
const QString VLTaskTerminationSignalKey = QStringLiteral("VLTaskTerminationSignal");

std::shared_ptr<VLTask> vl_taskFromError(const Error &error)
{
    const QVariant value = error.userInfoValue(VLTaskTask);
    if (!value.canConvert<std::shared_ptr<VLTask>>())
        return nullptr;
    return value.value<std::shared_ptr<VLTask>>();
}

// The outcome of the one run, shared by every signal launchWithScheduler() returned.
struct VLTask::LaunchState {
    rx::ReplaySubject<QByteArray> outcome;
    std::once_flag started;
};

// Wakes the read loop from other threads (terminate, bytes for standard input).
class VLTask::Wakeup {
public:
    Wakeup() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Wakeup()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    bool isValid() const { return fd >= 0; }
    int descriptor() const { return fd; }
    void wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &one, sizeof one);
    }
    void drain() const
    {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(fd, &count, sizeof count);
    }

private:
    const int fd;
};

namespace {

using Clock = std::chrono::steady_clock;

// How often the loop looks for the child's exit when the kernel has no pidfd.
constexpr int exitPollMilliseconds = 50;

// How long the pipes are still read once the child has exited. Everything the child wrote is in
// them by then; only a process it left behind (a hook's daemon, the hook of a killed git) can
// still hold them open, and the run must not wait for that one.
constexpr auto outputDrainPeriod = std::chrono::milliseconds(250);

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

void closeDescriptor(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The C strings of a list, alive as long as the object.
class CStringArray {
public:
    void append(const QByteArray &bytes) { storage.push_back(bytes); }
    char *const *pointers()
    {
        array.clear();
        for (QByteArray &entry : storage)
            array.push_back(entry.data());
        array.push_back(nullptr);
        return array.data();
    }

private:
    std::vector<QByteArray> storage;
    std::vector<char *> array;
};

Error cancelledError(const std::shared_ptr<VLTask> &task)
{
    return Error::fromErrno(ECANCELED, {{VLTaskTask, QVariant::fromValue(task)}});
}

}  // namespace

// ---- Creation and configuration

std::shared_ptr<VLTask> VLTask::create(const QUrl &launchURL, const QStringList &arguments)
{
    QList<QByteArray> bytes;
    bytes.reserve(arguments.size());
    for (const QString &argument : arguments)
        bytes.append(argument.toUtf8());
    return create(launchURL, bytes);
}

std::shared_ptr<VLTask> VLTask::create(const QUrl &launchURL, const QList<QByteArray> &arguments)
{
    return std::shared_ptr<VLTask>(new VLTask(launchURL, arguments));
}

namespace {

QStringList displayedArgumentsOf(const QList<QByteArray> &arguments)
{
    QStringList texts;
    texts.reserve(arguments.size());
    for (const QByteArray &argument : arguments)
        texts.append(QString::fromUtf8(argument));
    return vl_argumentsByRedactingURLCredentials(texts);
}

}  // namespace

VLTask::VLTask(const QUrl &launchURL, const QList<QByteArray> &arguments)
    : taskLaunchURL(launchURL),
      argumentVector(QList<QByteArray>{QFile::encodeName(QFileInfo(launchURL.toLocalFile()).fileName())} + arguments),
      displayedArguments(displayedArgumentsOf(argumentVector)),
      standardOutput(rx::ReplaySubject<QByteArray>::unlimited, QStringLiteral("standardOutputSignal")),
      standardError(rx::ReplaySubject<QByteArray>::unlimited, QStringLiteral("standardErrorSignal")),
      completion(QStringLiteral("completionSignal"))
{}

VLTask::~VLTask() = default;

std::optional<QUrl> VLTask::currentDirectoryURL() const
{
    std::lock_guard lock(mutex);
    return workingDirectory;
}

void VLTask::setCurrentDirectoryURL(const std::optional<QUrl> &url)
{
    std::lock_guard lock(mutex);
    workingDirectory = url;
}

std::optional<QMap<QString, QString>> VLTask::environmentVariables() const
{
    std::lock_guard lock(mutex);
    return environment;
}

void VLTask::setEnvironmentVariables(const std::optional<QMap<QString, QString>> &variables)
{
    std::lock_guard lock(mutex);
    environment = variables;
}

std::shared_ptr<VLTaskInputBuffer> VLTask::inputBuffer() const
{
    std::lock_guard lock(mutex);
    return input;
}

void VLTask::setInputBuffer(const std::shared_ptr<VLTaskInputBuffer> &buffer)
{
    std::lock_guard lock(mutex);
    input = buffer;
}

void VLTask::setTerminationGracePeriod(double seconds)
{
    std::lock_guard lock(mutex);
    gracePeriod = seconds;
}

void VLTask::setStartsNewSession(bool startsNewSession)
{
    std::lock_guard lock(mutex);
    newSession = startsNewSession;
}

QString VLTask::description() const
{
    return QStringLiteral("<VLTask: 0x%1> launchURL: %2, arguments: (%3)")
        .arg(quintptr(this), 0, 16)
        .arg(taskLaunchURL.toString(), displayedArguments.join(QStringLiteral(", ")));
}

// ---- Errors

Error VLTask::errorWithCode(int code, const QByteArray &outputData, const QByteArray &errorData,
                            const QVariantMap &userInfo)
{
    // Empty output gives no text at all, so that "no output" reads the same however it came about.
    auto text = [](const QByteArray &data) {
        return data.isEmpty() ? QVariant() : QVariant(vl_stringByRedactingURLCredentials(stringFromData(data)));
    };
    QVariantMap info = userInfo;
    info.insert(VLTaskOutputString, text(outputData));
    info.insert(VLTaskErrorString, text(errorData));
    return qrv_errorWithDomain(VLTaskErrorDomain, code, info);
}

Error VLTask::errorWithCode(int code, const QByteArray &outputData, const QByteArray &errorData) const
{
    auto self = std::const_pointer_cast<VLTask>(shared_from_this());
    QVariantMap info{{VLTaskTask, QVariant::fromValue(self)}};
    if (const int signal = signalNumber.load(); signal != 0) {
        const char *name = ::sigdescr_np(signal);
        info.insert(VLTaskTerminationSignalKey, signal);
        info.insert(ErrorLocalizedFailureReasonKey,
                    QStringLiteral("%1 was ended by signal %2 (%3).")
                        .arg(displayedArguments.value(0))
                        .arg(signal)
                        .arg(QString::fromUtf8(name ? name : "unknown signal")));
    }
    return errorWithCode(code, outputData, errorData, info);
}

// ---- Signals to the child

bool VLTask::signalProcessGroup(int signal, Error *error)
{
    std::lock_guard lock(mutex);
    const pid_t child = pid.load();
    if (child <= 0 || reaped)
        return true;
    // The child leads its own process group, so this reaches what it started too (ssh, helpers).
    // While the child is not reaped its id cannot be reused, so the signal cannot hit a stranger.
    if (::kill(-child, signal) == 0)
        return true;
    if (errno == ESRCH && ::kill(child, signal) == 0)
        return true;
    if (errno == ESRCH)
        return true;
    if (error)
        *error = Error::fromErrno(errno);
    return false;
}

bool VLTask::terminate(Error *error)
{
    cancelled.store(true);
    std::shared_ptr<Wakeup> loopWakeup;
    {
        std::lock_guard lock(mutex);
        loopWakeup = wakeup;
    }
    bool success = true;
    if (running.load()) {
        VL_ASSERT_MSG(pid.load() != 0, QStringLiteral("processID is 0"));
        success = signalProcessGroup(SIGTERM, error);
        running.store(false);
    }
    // The loop takes over from here: it sends SIGKILL after the grace period and ends the run.
    if (loopWakeup)
        loopWakeup->wake();
    return success;
}

// ---- The run

rx::Signal<QByteArray> VLTask::launchWithScheduler(const rx::SchedulerPtr &scheduler)
{
    VL_ASSERT(scheduler != nullptr);
    std::shared_ptr<LaunchState> state;
    {
        std::lock_guard lock(mutex);
        state = launchState.lock();
        if (!state) {
            if (launched) {
                // Every earlier signal of the run is gone, and with it the outcome.
                return rx::Signal<QByteArray>::error(Error::fromErrno(EALREADY));
            }
            state = std::make_shared<LaunchState>();
            launchState = state;
            launched = true;
        }
    }
    auto self = shared_from_this();
    return rx::Signal<QByteArray>::create([self, state, scheduler](const rx::SubscriberPtr<QByteArray> &subscriber) {
        std::call_once(state->started, [&] { scheduler->schedule([self, state] { self->run(state); }); });
        return state->outcome.signal().subscribe(subscriber);
    });
}

void VLTask::endWithoutChild()
{
    standardOutput.sendCompleted();
    standardError.sendCompleted();
    completion.sendCompleted();
}

// One spawned child and the loop that serves it until it has exited and its pipes are drained.
class VLTask::Run {
public:
    explicit Run(VLTask &task) : task(task) {}
    ~Run()
    {
        closeDescriptor(outFd);
        closeDescriptor(errFd);
        closeDescriptor(pidFd);
    }

    // Starts the child; a POSIX error when that fails.
    Error spawn();
    void serve();

    QByteArray output;
    QByteArray errorOutput;

private:
    void readPipe(int &fd, QByteArray &collected, const rx::ReplaySubject<QByteArray> &subject);
    void reap(bool block);

    VLTask &task;
    std::shared_ptr<VLTaskInputBuffer> input;
    std::shared_ptr<Wakeup> wakeup;
    int outFd = -1;
    int errFd = -1;
    int pidFd = -1;
    bool exited = false;
};

Error VLTask::Run::spawn()
{
    std::optional<QUrl> directory;
    std::optional<QMap<QString, QString>> variables;
    bool startsNewSession = false;
    {
        std::lock_guard lock(task.mutex);
        directory = task.workingDirectory;
        variables = task.environment;
        input = task.input;
        startsNewSession = task.newSession;
    }

    CStringArray argv;
    for (const QByteArray &argument : task.argumentVector)
        argv.append(argument);
    // A task runs once: nothing needs the vector after this spawn.
    task.argumentVector.clear();
    CStringArray envp;
    if (variables) {
        for (auto entry = variables->cbegin(); entry != variables->cend(); ++entry)
            envp.append(QStringLiteral("%1=%2").arg(entry.key(), entry.value()).toUtf8());
    }

    // Every descriptor is close-on-exec from birth, so a child spawned at the same time by another
    // task never inherits this child's pipes (which would keep them from reaching end of file).
    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return Error::fromErrno(errno);
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int failure = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return Error::fromErrno(failure);
    }
    outFd = outPipe[0];
    errFd = errPipe[0];
    ::fcntl(outFd, F_SETFL, ::fcntl(outFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(errFd, F_SETFL, ::fcntl(errFd, F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (input && input->isNullDevice())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    else if (input && input->readFileDescriptor() >= 0)
        posix_spawn_file_actions_adddup2(&actions, input->readFileDescriptor(), STDIN_FILENO);
    const QByteArray directoryPath = directory ? QFile::encodeName(directory->toLocalFile()) : QByteArray();
    // The working directory changes in the child only; the program's own stays as it is.
    if (directory)
        posix_spawn_file_actions_addchdir_np(&actions, directoryPath.constData());

    // Its own process group, so that cancelling reaches everything the child started.
    const VLChildSpawnAttributes attributes(startsNewSession);

    const QByteArray path = QFile::encodeName(task.taskLaunchURL.toLocalFile());
    pid_t child = 0;
    const int result =
        ::posix_spawn(&child, path.constData(), &actions, attributes.get(), argv.pointers(), envp.pointers());

    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (input && !input->isNullDevice())
        input->closeReadFileDescriptor();
    posix_spawn_file_actions_destroy(&actions);

    if (result != 0) {
        closeDescriptor(outFd);
        closeDescriptor(errFd);
        return Error::fromErrno(result);
    }

    task.pid.store(child);
    // The child stays a zombie until the loop reaps it, so opening its pidfd now cannot miss its exit.
    pidFd = openPidfd(child);
    wakeup = std::make_shared<Wakeup>();
    {
        std::lock_guard lock(task.mutex);
        task.wakeup = wakeup->isValid() ? wakeup : nullptr;
    }
    if (input && !input->isNullDevice()) {
        std::weak_ptr<Wakeup> weakWakeup = wakeup;
        input->setChangeHandler([weakWakeup] {
            if (auto strong = weakWakeup.lock())
                strong->wake();
        });
    }
    return Error();
}

void VLTask::Run::readPipe(int &fd, QByteArray &collected, const rx::ReplaySubject<QByteArray> &subject)
{
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            const QByteArray chunk(buffer, count);
            collected.append(chunk);
            subject.sendNext(chunk);
            if (size_t(count) < sizeof buffer)
                return;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        closeDescriptor(fd);
        subject.sendCompleted();
        return;
    }
}

void VLTask::Run::reap(bool block)
{
    {
        std::lock_guard lock(task.mutex);
        const pid_t child = task.pid.load();
        // Look first without reaping: while the exited child is not reaped its id stays taken.
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        int peek;
        do {
            peek = ::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
        } while (peek < 0 && errno == EINTR);
        if (peek == 0 && info.si_pid == 0)
            return;  // still running
        // A cancelled run leaves nothing behind: whatever the child started goes with it. The
        // group is signalled before its leader is reaped, while the group's id cannot be reused.
        if (peek == 0 && task.cancelled.load())
            ::kill(-child, SIGKILL);
        int waitStatus = 0;
        pid_t result;
        do {
            result = ::waitpid(child, &waitStatus, 0);
        } while (result < 0 && errno == EINTR);
        task.reaped = true;
        if (result == child && WIFEXITED(waitStatus)) {
            task.status.store(WEXITSTATUS(waitStatus));
        } else if (result == child && WIFSIGNALED(waitStatus)) {
            task.signalNumber.store(WTERMSIG(waitStatus));
            task.status.store(128 + WTERMSIG(waitStatus));
        } else {
            // Someone else reaped the child: its status is lost, which must not read as success.
            VL_LOG(QStringLiteral("Could not wait for %1: %2")
                       .arg(task.description(), QString::fromUtf8(std::strerror(errno))));
            task.status.store(255);
        }
    }
    exited = true;
    closeDescriptor(pidFd);
    if (input && !input->isNullDevice())
        input->setChangeHandler(nullptr);
    task.completion.sendCompleted();
}

void VLTask::Run::serve()
{
    std::optional<Clock::time_point> killAt;
    std::optional<Clock::time_point> drainUntil;
    bool killed = false;
    for (;;) {
        if (exited && outFd < 0 && errFd < 0)
            break;
        // A cancelled run does not wait for pipes that something else still holds open.
        if (exited && task.cancelled.load())
            break;
        if (exited && !drainUntil)
            drainUntil = Clock::now() + outputDrainPeriod;
        if (drainUntil && Clock::now() >= *drainUntil) {
            // What arrived meanwhile is still taken; the writer that keeps the pipe open is not
            // waited for.
            if (outFd >= 0)
                readPipe(outFd, output, task.standardOutput);
            if (errFd >= 0)
                readPipe(errFd, errorOutput, task.standardError);
            break;
        }

        if (task.cancelled.load() && !killAt) {
            double grace;
            {
                std::lock_guard lock(task.mutex);
                grace = task.gracePeriod;
            }
            task.signalProcessGroup(SIGTERM, nullptr);
            killAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(grace));
        }
        if (killAt && !killed && Clock::now() >= *killAt) {
            task.signalProcessGroup(SIGKILL, nullptr);
            killed = true;
        }

        pollfd fds[5];
        nfds_t count = 0;
        int outIndex = -1, errIndex = -1, pidIndex = -1, inputIndex = -1, wakeIndex = -1;
        if (outFd >= 0) {
            outIndex = int(count);
            fds[count++] = {outFd, POLLIN, 0};
        }
        if (errFd >= 0) {
            errIndex = int(count);
            fds[count++] = {errFd, POLLIN, 0};
        }
        if (!exited && pidFd >= 0) {
            pidIndex = int(count);
            fds[count++] = {pidFd, POLLIN, 0};
        }
        if (!exited && input && !input->isNullDevice() && input->hasPendingData()) {
            inputIndex = int(count);
            fds[count++] = {input->writeFileDescriptor(), POLLOUT, 0};
        }
        if (wakeup && wakeup->isValid()) {
            wakeIndex = int(count);
            fds[count++] = {wakeup->descriptor(), POLLIN, 0};
        }

        int timeout = -1;
        if (!exited && pidFd < 0)
            timeout = exitPollMilliseconds;
        auto limitTimeout = [&timeout](Clock::time_point until) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            const int milliseconds = int(std::max<long long>(0, remaining) + 1);
            timeout = timeout < 0 ? milliseconds : std::min(timeout, milliseconds);
        };
        if (killAt && !killed)
            limitTimeout(*killAt);
        if (drainUntil)
            limitTimeout(*drainUntil);

        const int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            VL_LOG(QStringLiteral("poll failed for %1: %2")
                       .arg(task.description(), QString::fromUtf8(std::strerror(errno))));
            // Nothing sensible is left but to wait for the child itself.
            if (!exited)
                reap(true);
            break;
        }

        if (wakeIndex >= 0 && fds[wakeIndex].revents)
            wakeup->drain();
        if (outIndex >= 0 && fds[outIndex].revents)
            readPipe(outFd, output, task.standardOutput);
        if (errIndex >= 0 && fds[errIndex].revents)
            readPipe(errFd, errorOutput, task.standardError);
        if (inputIndex >= 0 && fds[inputIndex].revents)
            input->writeToFileDescriptor();
        if (!exited && (pidFd < 0 || (pidIndex >= 0 && fds[pidIndex].revents)))
            reap(pidFd >= 0);
    }

    // Pipes left open by a cancelled run, or held by what the child left behind, end here.
    if (outFd >= 0) {
        closeDescriptor(outFd);
        task.standardOutput.sendCompleted();
    }
    if (errFd >= 0) {
        closeDescriptor(errFd);
        task.standardError.sendCompleted();
    }
    std::lock_guard lock(task.mutex);
    task.wakeup = nullptr;
}

void VLTask::run(const std::shared_ptr<LaunchState> &state)
{
    auto self = shared_from_this();
    if (cancelled.load()) {
        endWithoutChild();
        state->outcome.sendError(cancelledError(self));
        return;
    }

    Run child(*this);
    const Error spawnError = child.spawn();
    if (!spawnError.isNull()) {
        endWithoutChild();
        state->outcome.sendError(spawnError);
        return;
    }
    running.store(true);
    {
        // The thread mostly waits for the child: other queues' blocks run in its place meanwhile.
        vl::BlockingScope waitingForChild;
        child.serve();
    }

    if (const auto buffer = inputBuffer(); buffer && !buffer->isNullDevice())
        buffer->close();
    running.store(false);

    if (cancelled.load()) {
        state->outcome.sendError(cancelledError(self));
    } else if (status.load() != 0) {
        state->outcome.sendError(errorWithCode(VLTaskNonZeroExitStatus, child.output, child.errorOutput));
    } else {
        state->outcome.sendNext(child.output);
        state->outcome.sendCompleted();
    }
}

// ---- Finding programs

rx::Signal<QUrl> VLTask::findLaunchURLForCommand(const QString &command, const rx::SchedulerPtr &scheduler)
{
    return rx::Signal<QUrl>::defer([command, scheduler] {
        auto lookup = VLTask::create(QUrl::fromLocalFile(QStringLiteral("/usr/bin/which")), {command});
        // The lookup searches the program's own PATH; an empty environment would find nothing.
        QMap<QString, QString> variables;
        if (qEnvironmentVariableIsSet("PATH"))
            variables.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        lookup->setEnvironmentVariables(variables);
        return lookup->launchWithScheduler(scheduler).flattenMap([](const QByteArray &output) {
            const QString answer = QString::fromUtf8(output).section(u'\n', 0, 0).trimmed();
            if (output.isEmpty() || answer.isEmpty() || !output.isValidUtf8()) {
                return rx::Signal<QUrl>::error(VLTask::errorWithCode(VLTaskBinaryNotFound, output, QByteArray(), {}));
            }
            return rx::Signal<QUrl>::just(QUrl::fromLocalFile(answer));
        });
    });
}

rx::Signal<QByteArray> VLTask::launchCommand(const QString &command, const QUrl &defaultURL,
                                             const QStringList &arguments, const rx::SchedulerPtr &scheduler)
{
    return findLaunchURLForCommand(command, scheduler)
        .catchError([command, defaultURL](const Error &) {
            VL_LOG(QStringLiteral("Could not find binary for command \"%1\", using default URL %2")
                       .arg(command, defaultURL.toString()));
            return rx::Signal<QUrl>::just(defaultURL);
        })
        .flattenMap([arguments, scheduler](const QUrl &url) {
            return VLTask::create(url, arguments)->launchWithScheduler(scheduler);
        });
}
