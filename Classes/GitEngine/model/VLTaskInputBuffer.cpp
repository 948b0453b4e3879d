#include "VLTaskInputBuffer.h"

#include "Log.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Writes to a pipe without letting a reader that went away raise SIGPIPE, which would end the
// whole program: the signal is blocked on this thread for the write and a SIGPIPE the write raised
// is taken off the thread again. No process-wide signal disposition changes.
ssize_t writeWithoutSIGPIPE(int fd, const char *bytes, size_t count)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, bytes, count);
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE && !wasPending) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return written;
}

}  // namespace

std::shared_ptr<VLTaskInputBuffer> VLTaskInputBuffer::nullDeviceBuffer()
{
    static const std::shared_ptr<VLTaskInputBuffer> shared(new VLTaskInputBuffer(true));
    return shared;
}

std::shared_ptr<VLTaskInputBuffer> VLTaskInputBuffer::create()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    // The task writes from its read loop, which must never block on a full pipe.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    return std::shared_ptr<VLTaskInputBuffer>(new VLTaskInputBuffer(false, fds[0], fds[1]));
}

VLTaskInputBuffer::VLTaskInputBuffer(bool nullDevice, int readFd, int writeFd)
    : nullDevice(nullDevice), readFd(readFd), writeFd(writeFd)
{}

VLTaskInputBuffer::~VLTaskInputBuffer()
{
    if (readFd >= 0)
        ::close(readFd);
    if (writeFd >= 0)
        ::close(writeFd);
}

int VLTaskInputBuffer::writeFileDescriptor() const
{
    std::lock_guard lock(mutex);
    return writeFd;
}

int VLTaskInputBuffer::readFileDescriptor() const
{
    std::lock_guard lock(mutex);
    return readFd;
}

bool VLTaskInputBuffer::isUserClosed() const
{
    std::lock_guard lock(mutex);
    return userClosed;
}

bool VLTaskInputBuffer::hasPendingData() const
{
    std::lock_guard lock(mutex);
    return writeFd >= 0 && written < buffer.size();
}

void VLTaskInputBuffer::writeData(const QByteArray &data)
{
    VL_ASSERT_MSG(!nullDevice, QStringLiteral("The null device buffer cannot be written to."));
    {
        std::lock_guard lock(mutex);
        VL_ASSERT_MSG(!userClosed, QStringLiteral("Cannot write to a closed buffer."));
        // Once the child stopped reading, further bytes have nowhere to go.
        if (data.isEmpty() || broken)
            return;
        // Drop what the pipe already took before growing, so a long-lived buffer stays small.
        if (written > 0) {
            buffer.remove(0, written);
            written = 0;
        }
        buffer.append(data);
    }
    notifyChange();
}

bool VLTaskInputBuffer::writeToFileDescriptor()
{
    VL_ASSERT_MSG(!nullDevice, QStringLiteral("The null device buffer cannot write to a file descriptor."));
    std::lock_guard lock(mutex);
    if (writeFd < 0)
        return true;
    if (written < buffer.size()) {
        const ssize_t count =
            writeWithoutSIGPIPE(writeFd, buffer.constData() + written, size_t(buffer.size() - written));
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return true;
            // The child closed its end (EPIPE) or the pipe failed: what waits is dropped and the
            // pipe closed, so nothing waits for a reader that is gone.
            broken = true;
            buffer.clear();
            written = 0;
            ::close(writeFd);
            writeFd = -1;
            return false;
        }
        written += count;
        if (written == buffer.size()) {
            buffer.clear();
            written = 0;
        }
    }
    closeMeMaybe();
    return true;
}

void VLTaskInputBuffer::close()
{
    VL_ASSERT_MSG(!nullDevice, QStringLiteral("The null device buffer cannot be closed."));
    {
        std::lock_guard lock(mutex);
        userClosed = true;
        closeMeMaybe();
    }
    notifyChange();
}

void VLTaskInputBuffer::closeReadFileDescriptor()
{
    std::lock_guard lock(mutex);
    if (readFd >= 0) {
        ::close(readFd);
        readFd = -1;
    }
}

void VLTaskInputBuffer::setChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(mutex);
    changeHandler = std::move(handler);
}

void VLTaskInputBuffer::closeMeMaybe()
{
    if (userClosed && written >= buffer.size() && writeFd >= 0) {
        ::close(writeFd);
        writeFd = -1;
    }
}

void VLTaskInputBuffer::notifyChange()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex);
        handler = changeHandler;
    }
    if (handler)
        handler();
}
