// Index snapshots and plain references: what a series of index changes needs to undo itself when
// it fails midway, and references that keep objects of the program's own alive.

#include "VLIndexSnapshot.h"

#include "VLGitError.h"

#include <git2.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The index lives in the git directory itself, and libgit2 returns that path with a trailing
// slash, so the name is appended without one. In a linked work tree this is the work tree's own
// git directory, so its own index is meant.
QByteArray indexPathOfRepository(git_repository *repository)
{
    return QByteArray(git_repository_path(repository)) + "index";
}

// An error of the platform's file operations for the path.
Error fileError(int code, const QByteArray &path)
{
    return Error::fromErrno(code, {{ErrorFilePathKey, QFile::decodeName(path)}});
}

// The engine's error for an index whose lock another git holds: the same form libgit2's locked
// index takes, so that it reads as "Repository Is Locked" with the lock file named.
Error indexLockedError(const QByteArray &lockPath)
{
    const QString message =
        QStringLiteral("failed to create locked file '%1': File exists").arg(QFile::decodeName(lockPath));
    const Error libgit2Error(VLGitErrorDomain, GIT_ELOCKED,
                             {{ErrorLocalizedDescriptionKey, message}, {VLGitErrorClassKey, int(GIT_ERROR_INDEX)}});
    return Error(VLGitErrorDomain, GIT_ELOCKED,
                 {{ErrorLocalizedDescriptionKey,
                   QStringLiteral("The index is locked: the lock file '%1' exists").arg(QFile::decodeName(lockPath))},
                  {ErrorLocalizedFailureReasonKey, message},
                  {VLGitErrorClassKey, int(GIT_ERROR_INDEX)},
                  {ErrorUnderlyingErrorKey, QVariant::fromValue(libgit2Error)}});
}

// Writes all the bytes to the descriptor; errno's code on failure, else 0.
int writeAll(int descriptor, const QByteArray &bytes)
{
    // write() may take fewer bytes than it is given, so the loop goes on from where it stopped: of
    // 10000 bytes, a first write of 4096 leaves 5904. A call interrupted by a signal is repeated
    // from the same place. Empty bytes skip the loop and count as success.
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        left -= written;
    }
    return 0;
}

// Replaces the index file by the snapshot under git's lock protocol. The null error on success.
Error restoreIndexFile(const QByteArray &indexPath, const VLIndexSnapshot &snapshot)
{
    const QByteArray lockPath = indexPath + ".lock";
    // O_EXCL makes the creation the test for the lock: it fails with EEXIST if the file is there.
    // The lock file also takes the new contents, which the rename below puts in place.
    const int descriptor = ::open(lockPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        if (errno == EEXIST)
            return indexLockedError(lockPath);
        return fileError(errno, lockPath);
    }
    // For failures once the lock is ours: a lock file left behind would block every later index
    // change. The failed open above must not use it, since that lock belongs to someone else. The
    // error is built from errno before unlink can change it.
    auto abandon = [&lockPath](const Error &error) {
        ::unlink(lockPath.constData());
        return error;
    };
    // Going back to "no index" means deleting the file, not writing an empty one. An index that is
    // already gone counts as success. The lock is released last, so the deletion happens under it.
    if (!snapshot.existed) {
        ::close(descriptor);
        if (::unlink(indexPath.constData()) != 0 && errno != ENOENT)
            return abandon(fileError(errno, indexPath));
        ::unlink(lockPath.constData());
        return Error();
    }
    // The bytes must reach the disk before the rename, or a crash could leave the index name on
    // incomplete data. The descriptor is closed in every case, and the first error is the one
    // reported.
    int code = writeAll(descriptor, snapshot.bytes);
    if (code == 0 && ::fsync(descriptor) != 0)
        code = errno;
    if (::close(descriptor) != 0 && code == 0)
        code = errno;
    if (code != 0)
        return abandon(fileError(code, lockPath));
    // The rename replaces the index in one step and also releases the lock, because the lock file
    // is what becomes the index. Nothing is left to unlink on success.
    if (::rename(lockPath.constData(), indexPath.constData()) != 0)
        return abandon(fileError(errno, indexPath));
    return Error();
}

}  // namespace

// Copies the index file into memory byte for byte, without taking git's lock.
rx::Signal<VLIndexSnapshot> vl_snapshotIndex(const VLExclusiveGitConnectionPtr &connection)
{
    auto snapshot = connection->repositoryHandle().flattenMap([](const VLGitRepositoryHandle &repository) {
        const QByteArray path = indexPathOfRepository(repository.get());
        QFile file(QFile::decodeName(path));
        VLIndexSnapshot result;
        // A repository may have no index yet. That is a valid state to return to, so it is no
        // error, and existed is set only once a file has been opened.
        if (!file.exists())
            return rx::Signal<VLIndexSnapshot>::just(result);
        if (!file.open(QIODevice::ReadOnly))
            return rx::Signal<VLIndexSnapshot>::error(fileError(EACCES, path));
        result.existed = true;
        result.bytes = file.readAll();
        // readAll() returns what it got even when reading fails midway. Without this check a
        // cut-off copy would later replace the whole index.
        if (file.error() != QFileDevice::NoError)
            return rx::Signal<VLIndexSnapshot>::error(fileError(EIO, path));
        return rx::Signal<VLIndexSnapshot>::just(result);
    });
    return vl_benchmarkWithSelector(snapshot, "snapshotIndex", connection);
}

// Changes only the file on disk; an index libgit2 already holds in memory has to be read again, as
// the staging methods do. The update goes out after a failure too, and is skipped if the
// connection is gone by then.
rx::Signal<rx::Unit> vl_restoreIndex(const VLExclusiveGitConnectionPtr &connection, const VLIndexSnapshot &snapshot)
{
    const std::weak_ptr<VLExclusiveGitConnection> weakSelf = connection;
    auto restore = connection->repositoryHandle()
                       .flattenMap([snapshot](const VLGitRepositoryHandle &repository) {
                           const Error error = restoreIndexFile(indexPathOfRepository(repository.get()), snapshot);
                           if (!error.isNull())
                               return rx::Signal<rx::Unit>::error(error);
                           return rx::Signal<rx::Unit>::empty();
                       })
                       .doFinished([weakSelf] {
                           if (const auto strong = weakSelf.lock())
                               strong->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
                       });
    return vl_benchmarkWithSelector(restore, "restoreIndex", connection);
}

rx::Signal<rx::Unit> vl_setReference(const VLExclusiveGitConnectionPtr &connection, const QString &name,
                                     const VLGitOID &oid, const QString &message)
{
    // The full name is required: "refs/keep/a" passes, "keep/a" does not.
    VL_ASSERT(name.startsWith(QLatin1String("refs/")));
    auto set = connection->repositoryHandle().flattenMap([name, oid, message](const VLGitRepositoryHandle &repository) {
        git_reference *reference = nullptr;
        // The 1 forces the creation: a reference of that name is moved to the new id instead of
        // causing an error. The message is meant for the reflog.
        const int code = git_reference_create(&reference, repository.get(), name.toUtf8().constData(),
                                              oid.git_oid_ptr(), 1, message.toUtf8().constData());
        if (code < 0)
            return rx::Signal<rx::Unit>::error(vl_gitError(code));
        git_reference_free(reference);
        return rx::Signal<rx::Unit>::empty();
    });
    return vl_benchmarkWithSelector(set, "setReference", connection);
}

// Completes without an error when there is nothing to delete or when the reference no longer
// points at expectedTarget, so completion does not prove that a deletion took place. Without
// expectedTarget the reference is deleted wherever it points.
rx::Signal<rx::Unit> vl_deleteReference(const VLExclusiveGitConnectionPtr &connection, const QString &name,
                                        const std::optional<VLGitOID> &expectedTarget)
{
    auto remove =
        connection->repositoryHandle().flattenMap([name, expectedTarget](const VLGitRepositoryHandle &repository) {
            git_reference *reference = nullptr;
            int code = git_reference_lookup(&reference, repository.get(), name.toUtf8().constData());
            if (code == GIT_ENOTFOUND) {
                // The absence is expected here, so libgit2's stored error is cleared lest later
                // code take it for its own.
                git_error_clear();
                return rx::Signal<rx::Unit>::empty();
            }
            if (code < 0)
                return rx::Signal<rx::Unit>::error(vl_gitError(code));
            VLGitOwned<git_reference> owned(reference);
            if (expectedTarget) {
                // A symbolic reference has no direct target and gives null, so it is kept whenever
                // an id is expected.
                const git_oid *target = git_reference_target(reference);
                if (!target || git_oid_cmp(target, expectedTarget->git_oid_ptr()) != 0)
                    return rx::Signal<rx::Unit>::empty();
            }
            // libgit2 refuses the deletion if the reference has changed since the lookup, which
            // covers the time after the comparison above. The handle still has to be freed
            // afterwards, which owned does.
            code = git_reference_delete(reference);
            if (code < 0)
                return rx::Signal<rx::Unit>::error(vl_gitError(code));
            return rx::Signal<rx::Unit>::empty();
        });
    return vl_benchmarkWithSelector(remove, "deleteReference", connection);
}
