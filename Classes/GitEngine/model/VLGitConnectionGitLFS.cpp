// Git LFS: the libgit2 filter's registration, git-lfs's smudge and clean runs, pointers and the
// patterns Git LFS tracks.

#include "VLGitConnection.h"

#include "Localized.h"
#include "VLExclusiveGitConnection.h"
#include "VLGitError.h"
#include "VLGitIndexCache.h"
#include "VLGitLFSFilter.h"
#include "VLGitLFSPointer.h"
#include "VLRepository.h"
#include "VLRepositoryErrors.h"
#include "VLTask.h"
#include "VLTaskInputBuffer.h"

#include <git2.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

const QString VLRepositoryGitLFSFilterName = QStringLiteral("lfs");

rx::Signal<rx::Unit> VLGitConnection::setUpGitLFSFilters()
{
    const auto scheduler =
        rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLGitConnection.setUpGitLFSFilters"));
    // "install" is git-lfs's name for the global set-up; "--skip-repo" keeps it from also putting
    // hooks into whatever repository the program happens to have been started in.
    const auto install =
        runShellWithArguments({VLRepositoryGitLFSFilterName, QStringLiteral("install"), QStringLiteral("--skip-repo")},
                              scheduler)
            .ignoreValues()
            .asUnit();
    return install.merge(addGitLFSFilter());
}

rx::Signal<rx::Unit> VLGitConnection::addGitLFSFilter()
{
    // Made once, kept for the process: its outcome is the process's one registration.
    static const rx::Signal<rx::Unit> *const registration =
        new rx::Signal<rx::Unit>(rx::Signal<rx::Unit>::defer([] {
                                     const int code = VLGitLFSFilter::registerFilter();
                                     if (code < 0)
                                         return rx::Signal<rx::Unit>::error(vl_gitError(code));
                                     return rx::Signal<rx::Unit>::empty();
                                 })
                                     .subscribeOn(rx::Scheduler::mainThread())
                                     .replayLazily());
    return *registration;
}

VLGitConnection::GitLFSFilterRun VLGitConnection::runGitLFSFilterWithMode(int mode, const QUrl &repositoryURL,
                                                                          const QStringList &arguments,
                                                                          const QByteArray &inputData)
{
    VL_ASSERT(repositoryURL.isLocalFile());
    VL_ASSERT(!inputData.isNull());
    QStringList words{VLRepositoryGitLFSFilterName, mode == 0 ? QStringLiteral("smudge") : QStringLiteral("clean")};
    words += arguments;
    const auto task = shellTaskWithArguments(words);
    task->setCurrentDirectoryURL(repositoryURL);
    const auto input = VLTaskInputBuffer::create();
    if (!input) {
        const Error failure = Error::fromErrno(errno);
        return {rx::Signal<QByteArray>::error(failure), rx::Signal<VLGitLFSProgress>::error(failure)};
    }
    input->writeData(inputData);
    input->close();
    task->setInputBuffer(input);
    // Followed from before the start, so that no record of a short run is missed.
    const auto progress = VLGitProgressTracker::trackGitLFSProgressWithTask(task).replay();
    const auto process =
        task->launchWithScheduler(
                rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLGitConnection.gitLFSFilter")))
            .replay();
    return {process, progress};
}

VLGitConnection::GitLFSFilterRun VLGitConnection::runGitLFSFilterWithMode(int mode, const QStringList &arguments,
                                                                          const QByteArray &inputData)
{
    VL_ASSERT(!inputData.isNull());
    const VLFileLocationPtr location = owner->fileLocation();
    const QString folder = location ? location->fileReferencePath() : QString();
    if (folder.isEmpty()) {
        const Error missing = VLRepositoryErrors::missingRepositoryError();
        return {rx::Signal<QByteArray>::error(missing), rx::Signal<VLGitLFSProgress>::error(missing)};
    }
    GitLFSFilterRun run = runGitLFSFilterWithMode(mode, QUrl::fromLocalFile(folder), arguments, inputData);
    auto self = shared_from_this();
    run.first = run.first.catchError(
        [self](const Error &error) { return VLRepositoryErrors::reparsedErrorFromGitError<QByteArray>(error, self); });
    return run;
}

VLGitConnection::GitLFSFilterRun VLGitConnection::gitLFSSmudgeWithPointerData(const QByteArray &pointerData)
{
    VL_ASSERT(!pointerData.isNull());
    return runGitLFSFilterWithMode(0, {}, pointerData);
}

rx::Signal<bool> VLGitConnection::isGitLFSPath(const QString &path)
{
    VL_ASSERT(!path.isNull());
    const bool exclusive = dynamic_cast<const VLExclusiveGitConnection *>(this) != nullptr;
    auto check = withRepository<bool>([path, exclusive](const VLGitRepositoryHandle &connectionRepository) {
        // Attributes come from the attribute files alone: a repository whose index holds only
        // those answers as the whole index does, without reading it (each file on screen asks).
        // An exclusive connection's in-memory index may differ from the file; it is asked itself.
        VLGitRepositoryHandle repository =
            exclusive ? nullptr : VLGitIndexCache::repositoryWithPartialIndex(connectionRepository, {});
        if (!repository)
            repository = connectionRepository;
        const char *value = nullptr;
        const int code =
            git_attr_get(&value, repository.get(), GIT_ATTR_CHECK_FILE_THEN_INDEX, path.toUtf8().constData(), "filter");
        if (code < 0)
            return rx::Signal<bool>::error(vl_gitError(code));
        const QByteArray filterName = VLRepositoryGitLFSFilterName.toUtf8();
        return rx::Signal<bool>::just(git_attr_value(value) == GIT_ATTR_VALUE_STRING && filterName == value);
    });
    return vl_benchmarkWithSelector(check, "isGitLFSPath", shared_from_this());
}

rx::Signal<std::optional<VLGitLFSInfo>> VLGitConnection::gitLFSInfoWithPointerData(const QByteArray &pointerData)
{
    VL_ASSERT(!pointerData.isNull());
    using Result = std::optional<VLGitLFSInfo>;
    // git-lfs no longer reports what a pointer stands for, so the pointer is read here and the
    // object looked for where git-lfs keeps it: <git directory>/lfs/objects/aa/bb/<oid>.
    auto info = withRepository<Result>([pointerData](const VLGitRepositoryHandle &repository) {
        const std::optional<VLGitLFSPointer> pointer = VLGitLFSPointer::fromData(pointerData);
        if (!pointer)
            return rx::Signal<Result>::just(Result());
        const QDir storage(
            QDir(QFile::decodeName(git_repository_commondir(repository.get()))).filePath(QStringLiteral("lfs")));
        const QString objectPath = storage.filePath(pointer->objectPathInStorage());
        const QFileInfo object(objectPath);
        // git-lfs moves an object into place only when it is whole; one of another size is not it.
        const bool local = object.isFile() && object.size() == pointer->size();
        return rx::Signal<Result>::just(
            VLGitLFSInfo(pointerData, pointer->size(), local, local ? QUrl::fromLocalFile(objectPath) : QUrl()));
    });
    return vl_benchmarkWithSelector(info, "gitLFSInfoWithPointerData", shared_from_this());
}

rx::Signal<QString> VLGitConnection::gitLFSPathspecs()
{
    auto list = runShellWithArguments({VLRepositoryGitLFSFilterName, QStringLiteral("track"), QStringLiteral("--json")})
                    .flattenMap([](const QByteArray &output) {
                        QJsonParseError parseError;
                        const QJsonDocument document = QJsonDocument::fromJson(output, &parseError);
                        if (!document.isObject()) {
                            return rx::Signal<QString>::error(
                                Error(ErrorCocoaDomain, 3840,
                                      {{ErrorLocalizedDescriptionKey,
                                        vl::localized("The list of Git LFS patterns could not be read.")},
                                       {ErrorLocalizedFailureReasonKey, parseError.errorString()}}));
                        }
                        std::vector<QString> patterns;
                        for (const QJsonValue &entry : document.object().value(QStringLiteral("patterns")).toArray()) {
                            const QJsonObject pattern = entry.toObject();
                            // Patterns that take files out of Git LFS are listed too, as not tracked.
                            if (!pattern.value(QStringLiteral("tracked")).toBool(true))
                                continue;
                            QString text = pattern.value(QStringLiteral("pattern")).toString();
                            if (text.isEmpty())
                                continue;
                            // An attributes line ends at white space, so git-lfs writes a space in a
                            // pattern as a class that matches one; it takes a space back the same way.
                            text.replace(QStringLiteral("[[:space:]]"), QStringLiteral(" "));
                            patterns.push_back(text);
                        }
                        return rx::Signal<QString>::fromValues(std::move(patterns));
                    });
    return vl_benchmarkWithSelector(list, "gitLFSPathspecs", shared_from_this());
}
