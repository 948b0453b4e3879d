/*
 * Spawns git-lfs through git with three pipes and talks to it in pkt-lines. start creates the
 * child and runs the handshake, after which filter turns one file into one request; both hand
 * their bytes to exchange, the loop that writes, reads, cuts the answer into packets and passes
 * them to a handler that decides when the answer is complete. Unread bytes, collected standard
 * error and the usable flag stay in the object between exchanges. Once usable is false, filter
 * refuses further files, and the destructor ends and reaps the child.
 */
#include "VLGitLFSFilterProcess.h"

#include "Localized.h"
#include "VLChildSpawnAttributes.h"
#include "VLGitConnection.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// git's pkt-line framing: four hexadecimal digits of length (the four included), then the payload;
// "0000" is a flush packet.
constexpr qsizetype maximumPayload = 65516;

void appendPacket(QByteArray &out, const char *bytes, qsizetype size)
{
    // The length counts its own four digits: the ten bytes of "version=2\n" give "000e", and a
    // full payload of 65516 bytes gives "fff0". Longer data has to be split by the caller, as
    // filter does.
    out += QByteArray::number(size + 4, 16).rightJustified(4, '0');
    out.append(bytes, size);
}

void appendLine(QByteArray &out, const QByteArray &line)
{
    const QByteArray terminated = line + '\n';
    appendPacket(out, terminated.constData(), terminated.size());
}

void appendFlush(QByteArray &out)
{
    out += "0000";
}

QByteArray withoutLineEnd(QByteArray line)
{
    // The newline is optional on input, so a line compares equal whether or not the peer ended it
    // with one.
    if (line.endsWith('\n'))
        line.chop(1);
    return line;
}

// Keeps SIGPIPE from ending the program while this thread writes to a child that may have gone:
// the signal is blocked on this thread for the exchange, and one it raised is taken off again. No
// process-wide signal disposition changes.
class PipeSignalBlock {
public:
    PipeSignalBlock()
    {
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // A SIGPIPE already pending before the exchange is not ours to swallow, so the destructor
        // leaves it pending in that case.
        wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    }
    ~PipeSignalBlock()
    {
        if (!wasPending) {
            const timespec noWait{0, 0};
            // Must run before the old mask returns, or the pending signal would be delivered at
            // that moment. The zero timeout makes it return at once when no write raised one.
            while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {}
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    PipeSignalBlock(const PipeSignalBlock &) = delete;
    PipeSignalBlock &operator=(const PipeSignalBlock &) = delete;

private:
    sigset_t pipeSignal;
    sigset_t previous;
    bool wasPending = false;
};

void closeDescriptor(int &fd)
{
    // Setting the descriptor to -1 makes a second call harmless and tells exchange and
    // drainStandardError that this pipe is gone.
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

std::unique_ptr<VLGitLFSFilterProcess> VLGitLFSFilterProcess::start(const QString &folder, QString *failure)
{
    // Close-on-exec from birth, so that a child another thread spawns meanwhile never holds these
    // pipes open (git-lfs would never see the end of its input).
    int input[2];
    int output[2];
    int errors[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        *failure = QString::fromLocal8Bit(strerror(errno));
        return nullptr;
    }
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
        *failure = QString::fromLocal8Bit(strerror(errno));
        ::close(input[0]);
        ::close(input[1]);
        return nullptr;
    }

    std::vector<QByteArray> argumentBytes{QFile::encodeName(VLGitConnection::gitExecutableURL().toLocalFile()), "lfs",
                                          "filter-process"};
    std::vector<QByteArray> environmentBytes;
    const QMap<QString, QString> environment = VLGitConnection::gitEnvironment();
    for (auto entry = environment.cbegin(); entry != environment.cend(); ++entry)
        environmentBytes.push_back(QStringLiteral("%1=%2").arg(entry.key(), entry.value()).toUtf8());
    // The arrays point into the byte arrays' own buffers, so both vectors must stay alive and
    // unchanged until posix_spawn has returned. The closing null pointer is what ends argv and
    // envp.
    auto pointers = [](std::vector<QByteArray> &storage) {
        std::vector<char *> array;
        for (QByteArray &entry : storage)
            array.push_back(entry.data());
        array.push_back(nullptr);
        return array;
    };
    std::vector<char *> argv = pointers(argumentBytes);
    std::vector<char *> envp = pointers(environmentBytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on descriptors 0 to 2 don't inherit close-on-exec, so these three survive the
    // exec while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    const QByteArray folderPath = QFile::encodeName(folder);
    posix_spawn_file_actions_addchdir_np(&actions, folderPath.constData());
    // Its own process group, so that killing a stuck child reaches git-lfs under git too.
    const VLChildSpawnAttributes attributes;
    pid_t child = 0;
    const int result = ::posix_spawn(&child, argv.front(), &actions, attributes.get(), argv.data(), envp.data());
    // The child's ends are closed here whether or not the spawn worked. An output write end left
    // open in this process would keep read from ever reporting the end of the child's output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::close(errors[1]);
    if (result != 0) {
        ::close(input[1]);
        ::close(output[0]);
        ::close(errors[0]);
        *failure = QString::fromLocal8Bit(strerror(result));
        return nullptr;
    }
    // poll only promises room for some bytes, so a blocking write of a large request could stall
    // while the child waits for us to read its answer. Only our ends change; the child's stay
    // blocking.
    for (const int fd : {input[1], output[0], errors[0]})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    std::unique_ptr<VLGitLFSFilterProcess> process(
        new VLGitLFSFilterProcess(folder, child, input[1], output[0], errors[0]));
    // From here the object owns the pid and the pipes, so returning null after a failed handshake
    // also closes them and reaps the child.
    if (!process->handshake(failure))
        return nullptr;
    return process;
}

VLGitLFSFilterProcess::VLGitLFSFilterProcess(QString folder, pid_t pid, int inFd, int outFd, int errFd)
    : workingFolder(std::move(folder)), pid(pid), inFd(inFd), outFd(outFd), errFd(errFd)
{}

VLGitLFSFilterProcess::~VLGitLFSFilterProcess()
{
    // git-lfs ends when its input ends; give it a moment, then make sure.
    closeDescriptor(inFd);
    closeDescriptor(outFd);
    closeDescriptor(errFd);
    // Waits up to three seconds, checking every two milliseconds, so destroying the object can
    // hold up the calling thread that long. waitpid also collects the exit status, without which
    // the ended child would stay a zombie.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool VLGitLFSFilterProcess::handshake(QString *failure)
{
    QByteArray welcome;
    appendLine(welcome, "git-filter-client");
    appendLine(welcome, "version=2");
    appendFlush(welcome);
    QList<QByteArray> lines;
    // Collects one list of lines up to its flush packet. Both handshake rounds share it, hence the
    // clearing of the list between them.
    auto collectLines = [&lines](bool flush, const QByteArray &payload) {
        if (flush)
            return Reading::Done;
        lines << withoutLineEnd(payload);
        return Reading::More;
    };
    if (!exchange(welcome, collectLines, failure))
        return false;
    if (!lines.contains("git-filter-server") || !lines.contains("version=2")) {
        breakDown(failure, vl::localized("git-lfs does not speak the filter protocol."));
        return false;
    }
    lines.clear();
    QByteArray capabilities;
    appendLine(capabilities, "capability=clean");
    appendLine(capabilities, "capability=smudge");
    appendFlush(capabilities);
    if (!exchange(capabilities, collectLines, failure))
        return false;
    if (!lines.contains("capability=clean") || !lines.contains("capability=smudge")) {
        breakDown(failure, vl::localized("git-lfs offers neither clean nor smudge."));
        return false;
    }
    return true;
}

bool VLGitLFSFilterProcess::filter(const QByteArray &command, const QByteArray &pathname, const QByteArray &content,
                                   const Sink &sink, QString *failure)
{
    if (!usable) {
        *failure = vl::localized("git-lfs is no longer running.");
        return false;
    }
    // Messages from earlier files must not end up in this file's failure text.
    errorOutput.clear();
    QByteArray request;
    request.reserve(content.size() + content.size() / maximumPayload * 4 + 256);
    appendLine(request, "command=" + command);
    appendLine(request, "pathname=" + pathname);
    appendFlush(request);
    // A content of 70000 bytes becomes packets of 65516 and 4484 bytes. Empty content adds no
    // packet, leaving just the flush that ends the content.
    for (qsizetype offset = 0; offset < content.size(); offset += maximumPayload)
        appendPacket(request, content.constData() + offset, std::min(maximumPayload, content.size() - offset));
    appendFlush(request);

    // The answer: a status list, then (on success) the content and a second status list that may
    // take the success back.
    enum class Section { Status, Content, FinalStatus };
    // The handler moves through the sections on flush packets: the first flush ends the status,
    // the second the content, the third the final status list.
    Section section = Section::Status;
    QByteArray status;
    bool sinkFailed = false;
    auto read = [&](bool flush, const QByteArray &payload) {
        switch (section) {
        case Section::Status:
            if (!flush) {
                const QByteArray line = withoutLineEnd(payload);
                if (line.startsWith("status="))
                    status = line.mid(7);
                return Reading::More;
            }
            // Without success no content follows, so the answer ends with this flush.
            if (status != "success")
                return Reading::Done;
            section = Section::Content;
            return Reading::More;
        case Section::Content:
            if (flush) {
                section = Section::FinalStatus;
                return Reading::More;
            }
            // What the sink refused is still read, so that the next request starts in step.
            if (!sinkFailed && !sink(payload.constData(), size_t(payload.size())))
                sinkFailed = true;
            return Reading::More;
        case Section::FinalStatus:
            if (flush)
                return Reading::Done;
            // An empty final list leaves the earlier success standing; a status line here replaces
            // it, so "status=error" after the content still makes the call fail.
            if (withoutLineEnd(payload).startsWith("status="))
                status = withoutLineEnd(payload).mid(7);
            return Reading::More;
        }
        return Reading::Malformed;
    };
    if (!exchange(request, read, failure))
        return false;
    if (status == "success" && !sinkFailed)
        return true;
    // After an abort the child takes no more files, though it has not broken the protocol.
    if (status == "abort")
        usable = false;
    // Standard error has its own pipe and may arrive after the answer, so the message gets up to
    // 200 milliseconds to show up.
    drainStandardError(200);
    const QString said = standardErrorText();
    if (sinkFailed)
        *failure = vl::localized("The filtered content could not be written.");
    else if (!said.isEmpty())
        *failure = said;
    else
        *failure = vl::localized("git-lfs answered \"%1\".").arg(QString::fromUtf8(status));
    return false;
}

bool VLGitLFSFilterProcess::exchange(const QByteArray &request, const PacketHandler &handler, QString *failure)
{
    const PipeSignalBlock pipeSignalBlock;
    qsizetype written = 0;
    for (;;) {
        // Whole packets already read come first.
        while (unread.size() >= 4) {
            bool ok = false;
            const int length = unread.left(4).toInt(&ok, 16);
            // Lengths 1 to 3 can't even cover the four digits. "0004" is a valid packet with an
            // empty payload, which is why the handler gets flush as a separate flag.
            if (!ok || (length != 0 && length < 4)) {
                breakDown(failure, vl::localized("git-lfs broke the filter protocol."));
                return false;
            }
            const bool flush = length == 0;
            // With "0009hel" received, length is 9 but only 7 bytes are there, so the loop goes
            // back to poll. Once "lo" arrives, the payload is the five bytes after the digits.
            if (!flush && unread.size() < length)
                break;
            const QByteArray payload = flush ? QByteArray() : unread.mid(4, length - 4);
            // The packet is removed before the handler runs; whatever follows it stays in unread
            // for the next packet or the next exchange.
            unread.remove(0, flush ? 4 : length);
            const Reading reading = handler(flush, payload);
            if (reading == Reading::Malformed) {
                breakDown(failure, vl::localized("git-lfs broke the filter protocol."));
                return false;
            }
            if (reading == Reading::Done) {
                // An answer that came before its request was fully read would leave the rest of
                // the request to be taken as the next one.
                if (written < request.size())
                    usable = false;
                return true;
            }
        }

        pollfd fds[3];
        nfds_t count = 0;
        // Once everything is written the input is left out of the poll set, since an idle writable
        // pipe would wake poll at once, over and over. The later entries then move down, hence the
        // saved indexes.
        const bool writing = written < request.size() && inFd >= 0;
        if (writing)
            fds[count++] = {inFd, POLLOUT, 0};
        const nfds_t outIndex = count;
        fds[count++] = {outFd, POLLIN, 0};
        const nfds_t errIndex = count;
        if (errFd >= 0)
            fds[count++] = {errFd, POLLIN, 0};
        // No timeout: a long transfer keeps the thread waiting until the child writes something or
        // closes a pipe.
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            breakDown(failure, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        // Testing for any event also catches error and hang-up, which poll reports unasked; the
        // write or read that follows then finds out what happened.
        if (writing && fds[0].revents != 0) {
            const ssize_t sent = ::write(inFd, request.constData() + written, size_t(request.size() - written));
            if (sent > 0) {
                written += sent;
            } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                // The child stopped reading: it has ended or is about to; its last words follow.
                closeDescriptor(inFd);
            }
        }
        if (errFd >= 0 && fds[errIndex].revents != 0)
            drainStandardError(0);
        if (fds[outIndex].revents != 0) {
            char buffer[65536];
            const ssize_t received = ::read(outFd, buffer, sizeof buffer);
            if (received > 0) {
                unread.append(buffer, received);
            } else if (received == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Runs before breakDown, which adds the collected standard error to the message.
                // It waits up to 500 milliseconds for the child's last output.
                drainStandardError(500);
                breakDown(failure, vl::localized("git-lfs ended unexpectedly."));
                return false;
            }
        }
    }
}

void VLGitLFSFilterProcess::drainStandardError(int waitMilliseconds)
{
    while (errFd >= 0) {
        pollfd fd{errFd, POLLIN, 0};
        // The wait applies to each round, so a child that keeps writing extends the total. With 0
        // this takes only what is already there.
        if (::poll(&fd, 1, waitMilliseconds) <= 0)
            return;
        char buffer[8192];
        const ssize_t count = ::read(errFd, buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
            closeDescriptor(errFd);
            return;
        }
        if (count < 0)
            return;
        errorOutput.append(buffer, count);
        // Only the end matters for a message, and git-lfs reports every transfer here.
        constexpr qsizetype kept = 16384;
        // With 16000 bytes held and 8192 more read, the oldest 7808 are dropped.
        if (errorOutput.size() > kept)
            errorOutput.remove(0, errorOutput.size() - kept);
    }
}

QString VLGitLFSFilterProcess::standardErrorText() const
{
    return QString::fromUtf8(errorOutput).trimmed();
}

void VLGitLFSFilterProcess::breakDown(QString *failure, const QString &what)
{
    // Stays false for the rest of the object's life, because the position in the packet stream is
    // no longer known.
    usable = false;
    const QString said = standardErrorText();
    *failure = said.isEmpty() ? what : QStringLiteral("%1 %2").arg(what, said);
}
