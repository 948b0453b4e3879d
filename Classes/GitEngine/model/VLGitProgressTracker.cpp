/*
 * Turns the output of git and git-lfs into progress signals. For git, standard error is cut into
 * lines, and a line that begins with a known step moves a fraction made of weighted steps. For
 * git-lfs, a temporary file named in the task's environment is read at intervals, and the last
 * line of a read becomes a progress record. Parsing state belongs to one subscription, and the
 * reading ends on the task's completion with one last read. The temporary file goes at the task's
 * end, at the subscriber's disposal or with its owner, whichever comes first.
 */
#include "VLGitProgressTracker.h"

#include "GitEngine/VLRepositoryErrors.h"
#include "Localized.h"

#include "Extensions/VLStringExtensions.h"
#include "Log.h"
#include "QRVErrorExtensions.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

// The state of one subscription of the tracker.
struct TrackingState {
    double completed = 0;  // the shares of the steps already left
    QString currentStep;
    double currentPart = 0;  // the current step's percentage of its share
    QByteArray pendingLine;  // the start of a line whose end has not arrived yet
    // Empty until the first send, so a first fraction of 0 is still sent.
    std::optional<double> lastSent;
};

// An open file that several threads may read and close: the descriptor is only touched under the
// lock, so a read can never meet a descriptor that was closed (and perhaps reused) meanwhile.
class SharedFile {
public:
    explicit SharedFile(int fd) : fd(fd) {}
    ~SharedFile() { close(); }
    SharedFile(const SharedFile &) = delete;
    SharedFile &operator=(const SharedFile &) = delete;

    // Everything from the current position to the end of the file.
    QByteArray readToEnd()
    {
        // The descriptor keeps the file position, so each call gives only what was added since the
        // last one; after close it gives nothing.
        std::lock_guard lock(mutex);
        QByteArray data;
        char buffer[65536];
        while (fd >= 0) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            // A signal can interrupt the read without any failure, so it is tried again.
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            data.append(buffer, count);
        }
        return data;
    }

    void close()
    {
        std::lock_guard lock(mutex);
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

private:
    std::mutex mutex;
    int fd;
};

// The progress file of one task: closed and removed once, by whoever comes first.
class ProgressFile {
public:
    ProgressFile(int fd, QByteArray path) : fd(fd), path(std::move(path)) {}
    ~ProgressFile() { cleanUp(); }
    ProgressFile(const ProgressFile &) = delete;
    ProgressFile &operator=(const ProgressFile &) = delete;

    // The open descriptor serves as the mark that the file has not been removed yet, so it is
    // unlinked once, and a later call cannot remove a new file of the same name.
    void cleanUp()
    {
        std::lock_guard lock(mutex);
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
            ::unlink(path.constData());
        }
    }

private:
    std::mutex mutex;
    int fd;
    const QByteArray path;
};

// The last line of the text, without its line end; a final line end opens no further line.
QString lastLine(const QString &text)
{
    // Takes off one LF and then one CR, so a line that ends in CR LF comes out bare.
    qsizetype end = text.size();
    if (end > 0 && text.at(end - 1) == u'\n')
        --end;
    if (end > 0 && text.at(end - 1) == u'\r')
        --end;
    qsizetype start = end;
    while (start > 0) {
        const char16_t character = text.at(start - 1).unicode();
        if (character == u'\n' || character == u'\r' || character == 0x2028 || character == 0x2029)
            break;
        --start;
    }
    return text.mid(start, end - start);
}

const QRegularExpression &lfsProgressExpression()
{
    // Matches a line such as download 1/3 512/2048 my file.bin: the direction, file 1 of 3, 512 of
    // 2048 bytes, and the name, which may contain spaces.
    static const QRegularExpression expression(QStringLiteral(R"((\w+)\s(\d+)/(\d+)\s(\d+)/(\d+)\s(.+))"));
    return expression;
}

}  // namespace

rx::Signal<double> VLGitProgressTracker::trackProgressWithDataSignal(const rx::Signal<QByteArray> &dataSignal,
                                                                     const StepCosts &costsByStep)
{
    VL_ASSERT(!dataSignal.isNull());
    VL_ASSERT(!costsByStep.isEmpty());
    double total = 0;
    for (const double cost : costsByStep)
        total += cost;
    // A step's share of the whole; 0 before the first step, so that entering it credits nothing.
    // With costs 3 and 1, the first step at 50 percent gives 0.375; entering the second puts 0.75
    // into completed, and 20 percent of the second then gives 0.8.
    auto normalised = [costsByStep, total](const QString &step) {
        return step.isEmpty() ? 0.0 : costsByStep.value(step) / total;
    };

    return rx::Signal<double>::create(
        [dataSignal, costsByStep, normalised](const rx::SubscriberPtr<double> &subscriber) {
            // Made for each subscription, so two subscribers do not add to each other's sums.
            auto state = std::make_shared<TrackingState>();

            // A line that starts with no known step leaves the fraction as it was, so nothing is
            // sent for it, except that as the very first line it sends 0.
            auto handleLine = [state, costsByStep, normalised, subscriber](const QString &line) {
                QStringView rest(line);
                while (!rest.isEmpty() && rest.front().isSpace())
                    rest = rest.mid(1);
                for (auto entry = costsByStep.cbegin(); entry != costsByStep.cend(); ++entry) {
                    if (!rest.startsWith(entry.key(), Qt::CaseInsensitive))
                        continue;
                    // Entering another step credits the one being left with its full share, even
                    // if its last reported percentage was lower.
                    if (entry.key() != state->currentStep) {
                        state->completed += normalised(state->currentStep);
                        state->currentStep = entry.key();
                    }
                    // Only blanks may stand before the number, so a key has to include the colon
                    // git prints after the step; without it no number is found and the percentage
                    // counts as 0.
                    QStringView number = rest.mid(entry.key().size());
                    while (!number.isEmpty() && number.front().isSpace())
                        number = number.mid(1);
                    qsizetype digits = 0;
                    if (!number.isEmpty() && (number.front() == u'-' || number.front() == u'+'))
                        ++digits;
                    while (digits < number.size() && number.at(digits).isDigit())
                        ++digits;
                    bool ok = false;
                    const double percentage = double(number.left(digits).toLongLong(&ok));
                    state->currentPart = (ok ? percentage : 0.0) / 100.0 * normalised(state->currentStep);
                    break;
                }
                const double fraction = state->completed + state->currentPart;
                // git rewrites a line many times at the same percentage; those repeats are not
                // passed on.
                if (state->lastSent && *state->lastSent == fraction)
                    return;
                state->lastSent = fraction;
                subscriber->sendNext(fraction);
            };

            // git rewrites a progress line in place with CR and ends it with LF; a read may end
            // anywhere, so a line is handled only once its end has arrived.
            auto handleComplete = [state, handleLine](bool flush) {
                QByteArray &pending = state->pendingLine;
                qsizetype start = 0;
                for (qsizetype index = 0; index < pending.size(); ++index) {
                    const char byte = pending.at(index);
                    if (byte != '\n' && byte != '\r')
                        continue;
                    if (index > start)
                        handleLine(stringFromData(pending.mid(start, index - start)));
                    start = index + 1;
                }
                pending.remove(0, start);
                if (flush && !pending.isEmpty()) {
                    handleLine(stringFromData(pending));
                    pending.clear();
                }
            };

            dataSignal.subscribeFor(
                subscriber,
                [state, handleComplete](const QByteArray &chunk) {
                    state->pendingLine.append(chunk);
                    handleComplete(false);
                },
                [subscriber](const Error &error) { subscriber->sendError(error); },
                [subscriber, handleComplete] {
                    // The output may stop without a line end, so what is pending is handled before
                    // completion goes out.
                    handleComplete(true);
                    subscriber->sendCompleted();
                });
            return rx::Disposable();
        });
}

rx::Signal<double> VLGitProgressTracker::trackProgressOfRun(const std::shared_ptr<VLTask> &task,
                                                            const rx::Signal<QByteArray> &run,
                                                            const StepCosts &costsByStep)
{
    VL_ASSERT(task != nullptr);
    VL_ASSERT(!run.isNull());
    const rx::Signal<double> progress = trackProgressWithDataSignal(task->standardErrorSignal(), costsByStep);
    // The run contributes no values, only its end: its failure fails the progress, and completion
    // waits for both. The map merely gives the signal the right type, so its 0.0 is never sent.
    return progress.merge(run.ignoreValues().map([](const QByteArray &) { return 0.0; }));
}

rx::Signal<QByteArray> VLGitProgressTracker::tailFileAtURL(const QUrl &url, const rx::SchedulerPtr &scheduler,
                                                           const rx::Signal<rx::Unit> &end)
{
    VL_ASSERT(url.isValid());
    return rx::Signal<QByteArray>::create([url, scheduler, end](const rx::SubscriberPtr<QByteArray> &subscriber) {
        const QByteArray path = QFile::encodeName(url.toLocalFile());
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            subscriber->sendError(Error::fromErrno(errno, {{ErrorFilePathKey, url.toLocalFile()}}));
            return rx::Disposable();
        }
        auto file = std::make_shared<SharedFile>(fd);
        // Without a scheduler, each subscription gets a reader of its own. One passed in has to be
        // serial, or the last read could overtake a running one.
        const rx::SchedulerPtr reader = scheduler
            ? scheduler
            : rx::Scheduler::create(vl::DispatchPriority::Low, QStringLiteral("VLGitProgressTracker.tailFile"));
        // Reading at intervals: a regular file is always "readable", so waiting for readability
        // would spin; between reads the scheduler's thread is free.
        // Reads and the last read run on the one serial reader, so the last read comes after every
        // other and nothing is sent after it.
        auto finished = std::make_shared<std::atomic_bool>(false);
        const rx::Disposable timer = reader->afterRepeating(0, tailInterval, [file, subscriber, finished] {
            // A tick already queued when the last read ran must not send after completion.
            if (finished->load())
                return;
            const QByteArray data = file->readToEnd();
            if (!data.isEmpty())
                subscriber->sendNext(data);
        });
        const auto finish = [reader, file, subscriber, finished, timer] {
            reader->schedule([file, subscriber, finished, timer] {
                // The end signal may send a value and then complete, and each calls finish; the
                // exchange lets only the first through.
                if (finished->exchange(true))
                    return;
                timer.dispose();
                // Picks up what was written after the last tick.
                const QByteArray data = file->readToEnd();
                if (!data.isEmpty())
                    subscriber->sendNext(data);
                subscriber->sendCompleted();
            });
        };
        rx::CompoundDisposable disposable;
        disposable.add(timer);
        disposable.add(end.subscribe([finish](const rx::Unit &) { finish(); }, [finish](const Error &) { finish(); },
                                     [finish] { finish(); }));
        // Waits for a read in progress, as both take the file's lock; a later tick then reads
        // nothing.
        disposable.add(rx::Disposable::create([file] { file->close(); }));
        return static_cast<rx::Disposable>(disposable);
    });
}

rx::Signal<VLGitLFSProgress> VLGitProgressTracker::progressFromGitLFSWithFileAtPath(const QString &path,
                                                                                    const rx::SchedulerPtr &scheduler,
                                                                                    const rx::Signal<rx::Unit> &end)
{
    VL_ASSERT(!path.isEmpty());
    // A file that cannot be opened gives a progress that completes without records, not one that
    // fails.
    const rx::Signal<QByteArray> chunks =
        tailFileAtURL(QUrl::fromLocalFile(path), scheduler, end).catchTo(rx::Signal<QByteArray>::empty());
    return rx::Signal<VLGitLFSProgress>::create([chunks](const rx::SubscriberPtr<VLGitLFSProgress> &subscriber) {
        struct State {
            std::optional<QByteArray> previousChunk;
            QString previousText;
        };
        auto state = std::make_shared<State>();
        chunks.subscribeFor(subscriber, [state, subscriber](const QByteArray &chunk) {
            if (state->previousChunk && *state->previousChunk == chunk)
                return;
            const QString text = stringFromData(chunk);
            // A record may be cut between two reads, so the previous text is put in front:
            // download 1/2 100/ followed by 400 a.bin gives 100 of 400 bytes. Earlier lines of a
            // read are passed over, as only the newest state matters.
            const QString line = lastLine(state->previousText + text);
            state->previousChunk = chunk;
            state->previousText = text;

            std::optional<QRegularExpressionMatch> last;
            for (auto matches = lfsProgressExpression().globalMatch(line); matches.hasNext();)
                last = matches.next();
            if (!last || last->lastCapturedIndex() != 6)
                return;
            for (int group = 1; group <= 6; ++group) {
                if (last->capturedStart(group) < 0)
                    return;
            }
            subscriber->sendNext(VLGitLFSProgress(last->captured(6), last->captured(2).toULongLong(),
                                                  last->captured(3).toULongLong(), last->captured(4).toLongLong(),
                                                  last->captured(5).toLongLong()));
        });
        return rx::Disposable();
    });
}

// Has to be called before the task starts, because the child learns the file's name from its
// environment.
rx::Signal<VLGitLFSProgress> VLGitProgressTracker::trackGitLFSProgressWithTask(const std::shared_ptr<VLTask> &task)
{
    VL_ASSERT(task != nullptr);
    QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/Vantrel-git-lfs-progress.XXXXXX"));
    if (path.isEmpty()) {
        return rx::Signal<VLGitLFSProgress>::error(qrv_errorWithDomain(
            VLRepositoryErrorDomain, VLRepositoryErrorTemporaryFile,
            {{ErrorLocalizedDescriptionKey, vl::localized("Could not create a temporary file path.")}}));
    }
    // Replaces the X's inside path, so path is the real name only after this call. It also creates
    // the file, so the reader can open it before git-lfs has written anything.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        // Taken first, as later calls may overwrite errno.
        const Error failure = Error::fromErrno(errno);
        return rx::Signal<VLGitLFSProgress>::error(
            qrv_errorWithDomain(VLRepositoryErrorDomain, VLRepositoryErrorTemporaryFile,
                                {{ErrorLocalizedDescriptionKey, vl::localized("Could not create a temporary file.")},
                                 {ErrorUnderlyingErrorKey, QVariant::fromValue(failure)}}));
    }
    QMap<QString, QString> environment = task->environmentVariables().value_or(QMap<QString, QString>());
    const QString filePath = QFile::decodeName(path);
    environment.insert(QStringLiteral("GIT_LFS_PROGRESS"), filePath);
    task->setEnvironmentVariables(environment);

    auto file = std::make_shared<ProgressFile>(fd, path);
    // The file goes when the child has exited, even if nobody follows the progress; the task holds
    // this subscription, so a task dropped without running takes the file with it.
    task->completionSignal().subscribe(
        {}, [file](const Error &) { file->cleanUp(); }, [file] { file->cleanUp(); });
    // Weak, so that keeping the progress signal does not keep the file on disk; the task's
    // subscription above owns it.
    std::weak_ptr<ProgressFile> weakFile = file;
    // The reader opens the file for itself, so its last read still works after completion has
    // unlinked the name. A subscription made after that finds no file and completes without
    // records.
    return progressFromGitLFSWithFileAtPath(filePath, nullptr, task->completionSignal()).doDisposed([weakFile] {
        if (auto strong = weakFile.lock())
            strong->cleanUp();
    });
}
