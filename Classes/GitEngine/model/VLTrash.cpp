/*
 * Copies one regular file or symbolic link into the home trash and returns the path of the copy.
 * An info file opened exclusively claims a name first, the bytes or the link follow, and the info
 * text is written last, through the descriptor that has been open since the claim. When a later
 * step fails, that branch unlinks what was made under the claimed name. The helpers report failure
 * through errno, so it has to be saved before a close() or unlink() can change it, and it ends up
 * in the returned Error.
 */
#include "VLTrash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Numbered names tried before giving up on a name that is taken.
constexpr int maximumNameAttempts = 10000;

Error fileError(int errorNumber, const QByteArray &path)
{
    return Error::fromErrno(errorNumber, {{ErrorFilePathKey, QFile::decodeName(path)}});
}

// Creates the folder and the missing folders above it, each new one readable by the user alone
// (the trash holds what the user threw away).
bool makeFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) == 0)
        return true;
    // stat() follows links, so a symbolic link to a folder counts as the folder; anything else
    // with this name gives ENOTDIR.
    if (errno == EEXIST) {
        struct stat info;
        if (::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    // ENOENT means that a folder above is missing: for /a/b/c with just /a present, the call for
    // /a/b succeeds first and the last mkdir() then makes c.
    if (errno != ENOENT)
        return false;
    const int slash = path.lastIndexOf('/');
    if (slash <= 0 || !makeFolder(path.left(slash)))
        return false;
    // EEXIST here means that something else made the folder between the two mkdir() calls.
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

// write() may take fewer bytes than offered: with 65536 given and 40000 taken, the next round
// offers the remaining 25536 from the moved pointer.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Copies the regular file's bytes, permissions and times into a new file at destination; the
// destination must not exist. Leaves errno set on failure (the partial copy is the caller's).
bool copyRegularFile(const QByteArray &source, const QByteArray &destination)
{
    // O_NOFOLLOW makes the open fail when the path has become a symbolic link since the caller's
    // lstat().
    const int input = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (input < 0)
        return false;
    struct stat info;
    if (::fstat(input, &info) != 0) {
        const int saved = errno;
        ::close(input);
        errno = saved;
        return false;
    }
    const int output = ::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (output < 0) {
        const int saved = errno;
        ::close(input);
        errno = saved;
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool copied = true;
    for (;;) {
        const ssize_t count = ::read(input, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || (count > 0 && !writeAll(output, buffer.data(), size_t(count)))) {
            copied = false;
            break;
        }
        if (count == 0)
            break;
    }
    if (copied) {
        // Set after the last write, which would move the modification time again; the mode
        // replaces the 0600 that the file had while it was being filled.
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        copied = ::fchmod(output, info.st_mode & 07777) == 0 && ::futimens(output, times) == 0 && ::fsync(output) == 0;
    }
    const int saved = errno;
    ::close(input);
    // A failing close() can report a late write error, so it turns a good copy into a failure with
    // its own errno; an earlier error takes precedence.
    if (::close(output) != 0 && copied)
        return false;
    errno = saved;
    return copied;
}

bool copySymbolicLink(const QByteArray &source, const QByteArray &destination)
{
    std::vector<char> target(4096);
    for (;;) {
        const ssize_t length = ::readlink(source.constData(), target.data(), target.size());
        if (length < 0)
            return false;
        // readlink() adds no terminator and cuts off silently, so a result that fills the buffer
        // may be incomplete and is read again at twice the size, 4096 and then 8192.
        if (size_t(length) < target.size()) {
            target[size_t(length)] = '\0';
            break;
        }
        target.resize(target.size() * 2);
    }
    return ::symlink(target.data(), destination.constData()) == 0;
}

// The name to try at the attempt: the name itself first, then "stem.2.ext", "stem.3.ext", …, so
// that the copy keeps its extension.
QByteArray candidateName(const QByteArray &name, int attempt)
{
    if (attempt == 1)
        return name;
    const QByteArray number = '.' + QByteArray::number(attempt);
    // On attempt 2 notes.txt becomes notes.2.txt and a.tar.gz becomes a.tar.2.gz; Makefile and
    // .profile have no stem before a dot and become Makefile.2 and .profile.2.
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0)
        return name + number;
    return name.left(dot) + number + name.mid(dot);
}

}  // namespace

QString VLTrash::homeTrashPath()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME counts as unset, as the desktop treats it.
    if (!dataHome.isEmpty() && QDir::isAbsolutePath(dataHome))
        return QDir::cleanPath(dataHome + QStringLiteral("/Trash"));
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share/Trash"));
}

std::optional<QByteArray> VLTrash::trashCopyOfItem(const QByteArray &sourcePath, const QByteArray &originalPath,
                                                   Error *error)
{
    auto fail = [error](int errorNumber, const QByteArray &path) {
        if (error)
            *error = fileError(errorNumber, path);
        return std::optional<QByteArray>();
    };

    const QByteArray &source = sourcePath;
    struct stat info;
    if (::lstat(source.constData(), &info) != 0)
        return fail(errno, sourcePath);
    if (S_ISDIR(info.st_mode))
        return fail(EISDIR, sourcePath);
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        return fail(EINVAL, sourcePath);

    const QByteArray trash = QFile::encodeName(homeTrashPath());
    const QByteArray filesFolder = trash + "/files";
    const QByteArray infoFolder = trash + "/info";
    if (!makeFolder(filesFolder))
        return fail(errno, filesFolder);
    if (!makeFolder(infoFolder))
        return fail(errno, infoFolder);

    QByteArray restorePath = originalPath.isNull() ? sourcePath : originalPath;
    if (!restorePath.startsWith('/'))
        restorePath = QFile::encodeName(QDir::currentPath()) + '/' + restorePath;
    // The name comes from the restore path, so a copy taken from a temporary file still carries
    // the original's name.
    const QByteArray name = restorePath.mid(restorePath.lastIndexOf('/') + 1);
    for (int attempt = 1; attempt <= maximumNameAttempts; ++attempt) {
        const QByteArray candidate = candidateName(name, attempt);
        const QByteArray infoBytes = infoFolder + '/' + candidate + ".trashinfo";
        // The info file is made first, exclusively: it reserves the name.
        const int infoFile = ::open(infoBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (infoFile < 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno, infoBytes);
        }
        const QByteArray copyBytes = filesFolder + '/' + candidate;
        struct stat existing;
        if (::lstat(copyBytes.constData(), &existing) == 0) {
            // A copy without its info file (left by another program): the name stays taken.
            ::close(infoFile);
            ::unlink(infoBytes.constData());
            continue;
        }

        const bool copied =
            S_ISLNK(info.st_mode) ? copySymbolicLink(source, copyBytes) : copyRegularFile(source, copyBytes);
        if (!copied) {
            const int saved = errno;
            ::unlink(copyBytes.constData());
            ::close(infoFile);
            ::unlink(infoBytes.constData());
            return fail(saved, sourcePath);
        }

        // Slashes stay as they are while other special bytes are escaped: /home/me/a b.txt is
        // recorded as /home/me/a%20b.txt.
        const QByteArray text = QByteArrayLiteral("[Trash Info]\nPath=") + restorePath.toPercentEncoding("/")
            + QByteArrayLiteral("\nDeletionDate=")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';
        if (!writeAll(infoFile, text.constData(), size_t(text.size())) || ::fsync(infoFile) != 0) {
            const int saved = errno;
            ::close(infoFile);
            ::unlink(copyBytes.constData());
            ::unlink(infoBytes.constData());
            return fail(saved, infoBytes);
        }
        // A late write error can surface here, and a copy without complete restore information is
        // not kept.
        if (::close(infoFile) != 0) {
            const int saved = errno;
            ::unlink(copyBytes.constData());
            ::unlink(infoBytes.constData());
            return fail(saved, infoBytes);
        }
        return copyBytes;
    }
    return fail(EEXIST, filesFolder + '/' + name);
}
