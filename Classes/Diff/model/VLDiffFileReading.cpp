/*
 * Reads a diffed file's bytes from the object database or the work tree and hands them on as a
 * signal with one value or an error. Both readers learn the size first and compare it with the
 * caller's limit before they copy any content. The reading happens during the call itself, not on
 * subscription, so it runs on the caller's thread. Failed system calls become Cocoa-domain errors
 * through one helper, while libgit2's codes go through vl_gitError.
 */
#include "VLDiffFileReading.h"

#include "GitEngine/VLGitError.h"
#include "Localized.h"
#include "VLBinaryDiffViewModel.h"

#include <git2/odb.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

Error fileReadError(const QString &path, int errorNumber)
{
    // ENOTDIR counts as a missing file: a parent in the path is no directory, so nothing can exist
    // below it. When the object is missing too, the factory takes 260 as "no model" and lets other
    // codes end its signal.
    const int code = (errorNumber == ENOENT || errorNumber == ENOTDIR) ? 260
        : (errorNumber == EACCES || errorNumber == EPERM)              ? 257
                                                                       : 256;
    return Error(ErrorCocoaDomain, code,
                 {{ErrorLocalizedDescriptionKey,
                   vl::localized("The file \u201c%1\u201d couldn\u2019t be opened.").arg(QFileInfo(path).fileName())},
                  {ErrorFilePathKey, path},
                  {ErrorUnderlyingErrorKey, QVariant::fromValue(Error::fromErrno(errorNumber))}});
}

}  // namespace

Error vl_diffPreviewTooLargeError(const QString &path)
{
    return Error(
        VLBinaryDiffViewModelErrorDomain, VLBinaryDiffViewModelErrorPreviewTooLarge,
        {{ErrorLocalizedDescriptionKey, vl::localized("The file is too large to preview.")}, {ErrorFilePathKey, path}});
}

rx::Signal<QByteArray> vl_diffObjectData(git_repository *repository, const VLDiffFileValue &file, qint64 maximumSize)
{
    git_odb *database = nullptr;
    if (const int code = git_repository_odb(&database, repository); code < 0)
        return rx::Signal<QByteArray>::error(vl_gitError(code));
    const std::unique_ptr<git_odb, decltype(&git_odb_free)> ownedDatabase(database, git_odb_free);
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (const int code = git_odb_read_header(&size, &type, database, file.oid.git_oid_ptr()); code < 0)
        return rx::Signal<QByteArray>::error(vl_gitError(code));
    // The limit is inclusive: with 65536, an object of 65536 bytes is read and one of 65537 is
    // refused.
    if (qint64(size) > maximumSize)
        return rx::Signal<QByteArray>::error(vl_diffPreviewTooLargeError(file.path));
    git_odb_object *object = nullptr;
    if (const int code = git_odb_read(&object, database, file.oid.git_oid_ptr()); code < 0)
        return rx::Signal<QByteArray>::error(vl_gitError(code));
    const std::unique_ptr<git_odb_object, decltype(&git_odb_object_free)> ownedObject(object, git_odb_object_free);
    // The bytes must be copied here, because ownedObject frees libgit2's buffer on return.
    return rx::Signal<QByteArray>::just(
        QByteArray(static_cast<const char *>(git_odb_object_data(object)), qsizetype(git_odb_object_size(object))));
}

rx::Signal<QByteArray> vl_diffWorkTreeFileData(const QByteArray &path, qint64 maximumSize)
{
    const QString displayPath = QFile::decodeName(path);
    // O_NONBLOCK keeps the open itself from waiting on a pipe without a writer. O_NOFOLLOW makes a
    // link as the last path component fail here, which is reported as 256.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return rx::Signal<QByteArray>::error(fileReadError(displayPath, errno));
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    struct stat status {};
    // Asking the descriptor, not the path, ties the type and size checks to the very file that is
    // read below.
    if (::fstat(descriptor, &status) != 0)
        return rx::Signal<QByteArray>::error(fileReadError(displayPath, errno));
    if (!S_ISREG(status.st_mode))
        return rx::Signal<QByteArray>::error(fileReadError(displayPath, EINVAL));
    if (status.st_size > maximumSize)
        return rx::Signal<QByteArray>::error(vl_diffPreviewTooLargeError(displayPath));
    QByteArray data;
    data.resize(qsizetype(status.st_size));
    qsizetype done = 0;
    // A read may return fewer bytes than asked for, so it repeats from where it stopped. Growth
    // after fstat is ignored, which keeps the result within the limit.
    while (done < data.size()) {
        const ssize_t count = ::read(descriptor, data.data() + done, size_t(data.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return rx::Signal<QByteArray>::error(fileReadError(displayPath, errno));
        if (count == 0)
            break;  // the file shrank while it was read
        done += count;
    }
    data.truncate(done);
    return rx::Signal<QByteArray>::just(data);
}
