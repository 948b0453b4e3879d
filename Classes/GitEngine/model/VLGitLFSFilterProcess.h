#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <sys/types.h>

// One long-running "git lfs filter-process" child for one repository folder, the way git itself
// runs Git LFS: started once, it smudges and cleans file after file over git's long-running filter
// protocol (version 2: pkt-lines on its standard input and output), so a checkout of many Git LFS
// files starts one git-lfs instead of one per file.
//
// A request runs on the calling thread, which waits until git-lfs has answered: the request is
// written and the answer and standard error are read in one poll loop, so a child that answers
// while it still reads can never deadlock with us. One request at a time; the owner serialises.
// When the child breaks the protocol or ends, the process is no longer usable and is dropped.
class VLGitLFSFilterProcess {
public:
    // Receives the filtered content piece by piece; false when the piece could not be taken.
    using Sink = std::function<bool(const char *bytes, size_t length)>;

    // Starts the child in the folder with git's environment and completes the handshake (both
    // "clean" and "smudge" offered and accepted). Null, with what went wrong in `failure`, when
    // the program cannot be started or does not speak the protocol.
    static std::unique_ptr<VLGitLFSFilterProcess> start(const QString &folder, QString *failure);

    // Closes the child's input, on which it exits; a child that does not is killed.
    ~VLGitLFSFilterProcess();
    VLGitLFSFilterProcess(const VLGitLFSFilterProcess &) = delete;
    VLGitLFSFilterProcess &operator=(const VLGitLFSFilterProcess &) = delete;

    // Runs one file through git-lfs: the command ("smudge" or "clean"), the repository-relative
    // path and the whole input. The output goes to the sink as it arrives. False when git-lfs
    // refused the file ("status=error"), failed part way, or the process broke; `failure` then
    // holds git-lfs's own words (its standard error) where it gave any. Content already handed to
    // the sink before a late failure stays handed: the caller must not treat it as a result.
    bool filter(const QByteArray &command, const QByteArray &pathname, const QByteArray &content, const Sink &sink,
                QString *failure);

    bool isUsable() const { return usable; }
    QString folder() const { return workingFolder; }

private:
    // What a reader of the answer says after each packet.
    enum class Reading { More, Done, Malformed };
    // flush: the packet was a flush packet (payload empty).
    using PacketHandler = std::function<Reading(bool flush, const QByteArray &payload)>;

    VLGitLFSFilterProcess(QString folder, pid_t pid, int inFd, int outFd, int errFd);
    // Writes the request while reading the answer packet by packet into the handler, until the
    // handler is done. False (and the process unusable) when the child ended, broke the protocol
    // or could not be written to.
    bool exchange(const QByteArray &request, const PacketHandler &handler, QString *failure);
    bool handshake(QString *failure);
    // Reads what standard error holds now, waiting briefly for a child that is still writing.
    void drainStandardError(int waitMilliseconds);
    QString standardErrorText() const;
    void breakDown(QString *failure, const QString &what);

    const QString workingFolder;
    const pid_t pid;
    int inFd;
    int outFd;
    int errFd;
    bool usable = true;
    QByteArray unread;       // answer bytes read but not yet parsed
    QByteArray errorOutput;  // standard error of the current request (its end, when long)
};
