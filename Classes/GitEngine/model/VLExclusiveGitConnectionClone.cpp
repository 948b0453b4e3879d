// Clone: fills the repository's empty folder with a clone of a remote repository, with progress.

#include "VLExclusiveGitConnection.h"

#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "VLCloneDestination.h"
#include "VLCredentialRedaction.h"
#include "VLRepository.h"
#include "VLTask.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using CloneProgress = VLExclusiveGitConnection::CloneProgress;

// Git LFS records at or below this share of a file are not worth a report.
constexpr double minimumGitLFSProgress = 0.01;

bool namesCloneStep(const QString &line)
{
    const auto &costs = VLExclusiveGitConnection::cloneStepCosts();
    return std::any_of(costs.keyBegin(), costs.keyEnd(), [&line](const QString &step) { return line.contains(step); });
}

}  // namespace

const VLGitProgressTracker::StepCosts &VLExclusiveGitConnection::cloneStepCosts()
{
    // Never destroyed: clones may still report progress while the process exits.
    static const VLGitProgressTracker::StepCosts *const costs = new VLGitProgressTracker::StepCosts{
        {QStringLiteral("remote: Compressing objects:"), 0.1},
        {QStringLiteral("Receiving objects:"), 0.7},
        {QStringLiteral("Resolving deltas:"), 0.2},
    };
    return *costs;
}

rx::Signal<VLExclusiveGitConnection::CloneProgress>
VLExclusiveGitConnection::cloneFromURLString(const QString &sourceURLString)
{
    VL_ASSERT(!sourceURLString.isNull());
    auto self = sharedExclusive();

    auto clone = rx::Signal<CloneProgress>::defer([self, sourceURLString] {
        const VLRepositoryPtr repository = self->repository();
        VLFileLocationPtr location = repository->fileLocation();
        QString path = location ? location->fileReferencePath() : QString();
        // Nothing at the repository's path yet: the clone makes the folder (not its parents), and
        // only a folder it made itself is removed again when the clone fails. A folder that was
        // there before, empty as it may be, is the user's.
        std::optional<VLFileIdentity> madeFolder;
        if (path.isEmpty() && location) {
            const QString wanted = location->lastSeenFilePathURL().toLocalFile();
            if (!wanted.isEmpty() && ::mkdir(QFile::encodeName(wanted).constData(), 0777) == 0) {
                location = VLFileLocation::create(QUrl::fromLocalFile(wanted));
                repository->setFileLocation(location);
                path = location->fileReferencePath();
                madeFolder = location->fileResourceIdentifier();
            }
        }
        // git would refuse too, but after the clean-up below might have been reached; a folder
        // with the user's files is never touched.
        if (!path.isEmpty() && vl_folderHoldsAnything(path))
            return rx::Signal<CloneProgress>::error(vl_nonEmptyFolderError(path));

        // The URL after "--", so that it is never read as an option; the folder is git's
        // working directory.
        const auto task = shellTaskWithArguments({QStringLiteral("clone"), QStringLiteral("--progress"),
                                                  QStringLiteral("--"), sourceURLString, QStringLiteral(".")});
        // The URL may come from outside (a link the program was asked to open): an allow-list
        // that overrides the configuration keeps command transports from running anything.
        QMap<QString, QString> environment = task->environmentVariables().value_or(QMap<QString, QString>());
        environment.insert(QStringLiteral("GIT_ALLOW_PROTOCOL"), vl_cloneAllowedProtocols());
        task->setEnvironmentVariables(environment);
        // Before the launch: it names the progress file in the task's environment.
        const auto gitLFSRecords = VLGitProgressTracker::trackGitLFSProgressWithTask(task);

        const auto launch = launchTask(task, repository, self->scheduler(), self).then([] {
            return rx::Signal<CloneProgress>::empty();
        });
        const auto errorOutput = task->standardErrorSignal();
        const auto fractions = VLGitProgressTracker::trackProgressWithDataSignal(errorOutput, cloneStepCosts());
        const auto stepLines = vl_nonEmptyLinesFromData(errorOutput).filter(namesCloneStep);
        const auto gitProgress = rx::combineLatest(fractions, stepLines);
        const auto gitLFSProgress =
            gitLFSRecords
                .filter([](const VLGitLFSProgress &record) { return record.progress() > minimumGitLFSProgress; })
                .map([](const VLGitLFSProgress &record) {
                    return CloneProgress(record.progress(), vl::localized("Downloading %1").arg(record.fileName()));
                });
        return rx::merge(std::vector<rx::Signal<CloneProgress>>{launch, gitProgress, gitLFSProgress})
            .catchError([location, madeFolder](const Error &error) {
                // git removes what it wrote; the folder the clone made goes too when it is empty,
                // wherever it is now. rmdir never removes a folder that holds anything.
                const QString current = madeFolder ? location->fileReferencePath() : QString();
                if (!current.isEmpty() && VLFileLocation::identityAtPath(current) == madeFolder)
                    ::rmdir(QFile::encodeName(current).constData());
                return rx::Signal<CloneProgress>::error(error);
            });
    });

    auto submodules = rx::Signal<CloneProgress>::defer([self] {
        self->sendUpdate(VLGitConnectionUpdate::HEAD);
        self->sendUpdate(VLGitConnectionUpdate::FetchCompleted);
        self->sendUpdate(VLGitConnectionUpdate::Branches);
        return self->updateSubmodules().then([] { return rx::Signal<CloneProgress>::empty(); });
    });

    return clone.concat(submodules)
        .doFinished([self] { self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory); })
        .setName(QStringLiteral("%1 -cloneFromURLString: %2")
                     .arg(description(), vl_stringByRedactingURLCredentials(sourceURLString)));
}
