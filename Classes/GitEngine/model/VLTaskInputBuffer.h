#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>

// The standard input of a child process (VLTask): either the shared null-device buffer, which
// stands for reading from /dev/null, or a pipe fed from a byte buffer. Callers append bytes with
// writeData() before or while the child runs and then call close(); the task writes the bytes into
// the pipe as fast as the child reads them and closes the pipe once everything is written, so the
// child reads end of file. An ordinary buffer serves one task.
class VLTaskInputBuffer {
public:
    // The one buffer that stands for /dev/null. It has no pipe and no bytes.
    static std::shared_ptr<VLTaskInputBuffer> nullDeviceBuffer();
    // A fresh pipe with an empty buffer; null when the pipe cannot be created.
    static std::shared_ptr<VLTaskInputBuffer> create();

    ~VLTaskInputBuffer();
    VLTaskInputBuffer(const VLTaskInputBuffer &) = delete;
    VLTaskInputBuffer &operator=(const VLTaskInputBuffer &) = delete;

    bool isNullDevice() const { return nullDevice; }

    // The pipe's ends; -1 once closed. The write end is non-blocking and both are close-on-exec.
    int writeFileDescriptor() const;
    int readFileDescriptor() const;
    bool isUserClosed() const;
    // Whether bytes wait to be written.
    bool hasPendingData() const;

    // Appends bytes. Writing to the null-device buffer or to a closed buffer is a programming error;
    // bytes written after the child stopped reading are dropped.
    void writeData(const QByteArray &data);
    // Writes as many waiting bytes as the pipe takes now, then closes the pipe if it may. A pipe
    // that is full takes nothing and counts as success; false when the write failed (the child
    // stopped reading).
    bool writeToFileDescriptor();
    // No more bytes will come: the pipe is closed as soon as the waiting bytes are written.
    void close();

    // For the task: the child has its copy of the read end, so the parent's copy is closed.
    void closeReadFileDescriptor();
    // For the task: called (outside the buffer's lock) whenever bytes arrive or the buffer is
    // closed, so that the task's read loop wakes up and writes them.
    void setChangeHandler(std::function<void()> handler);

private:
    explicit VLTaskInputBuffer(bool nullDevice, int readFd = -1, int writeFd = -1);
    // Closes the write end when everything is written and the user closed the buffer. Lock held.
    void closeMeMaybe();
    void notifyChange();

    const bool nullDevice;
    mutable std::mutex mutex;
    QByteArray buffer;
    qsizetype written = 0;  // bytes at the front of buffer already in the pipe
    bool userClosed = false;
    bool broken = false;  // a write failed; later bytes are dropped
    int readFd = -1;
    int writeFd = -1;
    std::function<void()> changeHandler;
};
