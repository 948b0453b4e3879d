#pragma once

#include "GitEngine/VLTaskInputBuffer.h"

#include "Error.h"
#include "Reactive/Reactive.h"

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

// One run of an external program (git, git-lfs, ssh, ssh-add, ssh-keygen, which, unzip): the child
// is started with posix_spawn from an argument vector (never through a shell), its standard output
// and standard error are read concurrently into replaying subjects, its standard input comes from an
// optional VLTaskInputBuffer, and launchWithScheduler() returns the signal of the whole run, which
// ends with all of standard output or with an error.
//
// How the run works: the scheduler's thread that runs the task spawns the child and then serves it
// in one poll loop until the child has exited and both pipes are at end of file: it reads whatever
// either pipe holds (so a child that fills both pipes never deadlocks), writes waiting standard
// input, and learns of the child's exit through a pidfd. The run ends with the child: once it has
// exited, the pipes are read for a quarter of a second more at most, so a process the child left
// behind holding them (a daemon a hook started) cannot keep the run, and the repository's queue
// behind it, busy. The child is not reaped before the loop
// waits on it, so its exit can never be missed, and no process-wide state (current directory,
// signal handlers) changes for a spawn: the working directory is a spawn file action. Where the
// kernel offers no pidfd, the loop looks for the exit every 50 ms instead.
//
// A task runs once; create a new one for every run. Configure it (working directory, environment,
// input buffer) before launching it.
class VLTask : public std::enable_shared_from_this<VLTask> {
public:
    // The task's launch URL must be a local file. The arguments are those after the program's own
    // name, which the task puts first itself (the launch URL's file name). Text arguments reach the
    // child as UTF-8.
    static std::shared_ptr<VLTask> create(const QUrl &launchURL, const QStringList &arguments = {});
    // The same with arguments given as the bytes the child receives, for what is no text: a file
    // name in the repository is whatever bytes git has for it, valid UTF-8 or not.
    static std::shared_ptr<VLTask> create(const QUrl &launchURL, const QList<QByteArray> &arguments);

    ~VLTask();
    VLTask(const VLTask &) = delete;
    VLTask &operator=(const VLTask &) = delete;

    QUrl launchURL() const { return taskLaunchURL; }
    // The full argument vector as text for showing and logging: the launch URL's file name, then
    // the caller's arguments, with credentials in URLs redacted (a clone's URL may carry a token,
    // and errors keep the task). Bytes that are no UTF-8 show as replacement characters.
    QStringList arguments() const { return displayedArguments; }

    // Every chunk read from the child's standard output, replayed to late subscribers, completed
    // at end of file. Values arrive on the thread that runs the task.
    rx::Signal<QByteArray> standardOutputSignal() const { return standardOutput.signal(); }
    rx::Signal<QByteArray> standardErrorSignal() const { return standardError.signal(); }
    // Completes once the child has exited and has been reaped (or when no child will ever run:
    // the spawn failed or the task was cancelled before it started).
    rx::Signal<rx::Unit> completionSignal() const { return completion.signal(); }

    // Working directory of the child; none means the application's own.
    std::optional<QUrl> currentDirectoryURL() const;
    void setCurrentDirectoryURL(const std::optional<QUrl> &url);
    // The child's complete environment. A task without one runs with an empty environment: nothing
    // is inherited from the application.
    std::optional<QMap<QString, QString>> environmentVariables() const;
    void setEnvironmentVariables(const std::optional<QMap<QString, QString>> &environment);
    // Source of standard input; without one the child inherits the application's standard input.
    std::shared_ptr<VLTaskInputBuffer> inputBuffer() const;
    void setInputBuffer(const std::shared_ptr<VLTaskInputBuffer> &buffer);
    // Seconds between SIGTERM and SIGKILL when the run is cancelled (3 by default).
    void setTerminationGracePeriod(double seconds);
    // Starts the child in a session of its own, without a controlling terminal, so that a program
    // that reads a secret from the terminal when it has one (ssh-keygen) reads standard input.
    void setStartsNewSession(bool startsNewSession);

    // The exit code (0 to 255). A child ended by a signal reports 128 plus the signal's number, as
    // shells do, so it never reads as success.
    int exitStatus() const { return status.load(); }
    // The signal that ended the child, 0 when it exited by itself.
    int terminationSignal() const { return signalNumber.load(); }
    bool isRunning() const { return running.load(); }
    bool isCancelled() const { return cancelled.load(); }
    pid_t processID() const { return pid.load(); }

    // The run. It starts at the first subscription, on the given scheduler, and happens once, for
    // every subscriber of every signal this returns: each receives all of standard output as one
    // value followed by completion when the exit status is 0; else one error: VLTaskNonZeroExitStatus
    // (with both outputs, and the signal for a child that a signal ended), a POSIX error when the
    // child could not be started, or ECANCELED after terminate(). Unsubscribing does not stop the
    // child; terminate() does. The scheduler's thread stays busy until the child has exited and its
    // output has been read (what its descendants write after its exit is not waited for).
    rx::Signal<QByteArray> launchWithScheduler(const rx::SchedulerPtr &scheduler);

    // Cancels the run: marks the task cancelled and, while the child runs, sends SIGTERM to its
    // process group (the child and what it started), then SIGKILL when the group has not ended
    // after the grace period. The run then ends with ECANCELED, so nothing waits for it for ever.
    // A task that never ran is only marked cancelled. False (with the POSIX error) when the signal
    // could not be sent.
    bool terminate(Error *error = nullptr);

    // Runs the command found on the PATH (falling back to the given location, with a log line) with
    // the arguments, without environment, working directory or input buffer.
    static rx::Signal<QByteArray> launchCommand(const QString &command, const QUrl &defaultURL,
                                                const QStringList &arguments, const rx::SchedulerPtr &scheduler);
    // The executable "/usr/bin/which" finds for the command on the application's PATH, as a file
    // URL. Fails with VLTaskBinaryNotFound when nothing is found.
    static rx::Signal<QUrl> findLaunchURLForCommand(const QString &command, const rx::SchedulerPtr &scheduler);

    // An error of VLTaskErrorDomain with the code, the user information and both outputs as text
    // under VLTaskOutputString and VLTaskErrorString (left out when empty). URL credentials in the
    // texts are redacted.
    static Error errorWithCode(int code, const QByteArray &outputData, const QByteArray &errorData,
                               const QVariantMap &userInfo);
    // The same with this task under VLTaskTask.
    Error errorWithCode(int code, const QByteArray &outputData, const QByteArray &errorData) const;

    // "<VLTask: 0x…> launchURL: …, arguments: (…)", with URL credentials in the arguments redacted.
    QString description() const;

private:
    struct LaunchState;
    class Run;
    class Wakeup;

    VLTask(const QUrl &launchURL, const QList<QByteArray> &arguments);
    void run(const std::shared_ptr<LaunchState> &state);
    // Ends the subjects of a run that never got a child.
    void endWithoutChild();
    // Sends the signal to the child's process group unless the child has been reaped.
    bool signalProcessGroup(int signal, Error *error);

    const QUrl taskLaunchURL;
    // What the child receives; never shown, since it may hold credentials, and dropped once the
    // child has started (errors keep their task long after).
    QList<QByteArray> argumentVector;
    const QStringList displayedArguments;
    const rx::ReplaySubject<QByteArray> standardOutput;
    const rx::ReplaySubject<QByteArray> standardError;
    const rx::Subject<rx::Unit> completion;

    mutable std::mutex mutex;
    std::optional<QUrl> workingDirectory;
    std::optional<QMap<QString, QString>> environment;
    std::shared_ptr<VLTaskInputBuffer> input;
    double gracePeriod = 3.0;
    bool newSession = false;
    // The launch's shared outcome. The task holds it weakly: the outcome may hold an error that
    // holds the task.
    std::weak_ptr<LaunchState> launchState;
    bool launched = false;
    bool reaped = false;             // guarded by mutex; no signal is sent to a reaped child
    std::shared_ptr<Wakeup> wakeup;  // guarded by mutex; set while the loop runs

    std::atomic<int> status{0};
    std::atomic<int> signalNumber{0};
    std::atomic<bool> running{false};
    std::atomic<bool> cancelled{false};
    std::atomic<pid_t> pid{0};
};

Q_DECLARE_METATYPE(std::shared_ptr<VLTask>)

// The runner's error domain and codes.
extern const QString VLTaskErrorDomain;  // "com.vantrel.Vantrel.VLTask"
enum VLTaskErrorCode {
    VLTaskNonZeroExitStatus = 3,  // the child exited with a non-zero status or was ended by a signal
    VLTaskBinaryNotFound = 4,     // the command lookup found no executable
};

// User-information keys of the runner's errors; each key's text is its own name.
extern const QString VLTaskOutputString;          // the child's standard output as text
extern const QString VLTaskErrorString;           // its standard error as text
extern const QString VLTaskTask;                  // the task (std::shared_ptr<VLTask>)
extern const QString VLTaskTerminationSignalKey;  // the signal's number, for a child a signal ended

// The task stored under VLTaskTask in an error, or null.
std::shared_ptr<VLTask> vl_taskFromError(const Error &error);
