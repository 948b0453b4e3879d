// The repository of a submodule's folder.

#include "VLRepository.h"

#include <QDir>

VLRepositoryPtr VLRepository::submoduleRepositoryAtPath(const QString &path) const
{
    VL_ASSERT_MSG(!path.isNull(), QStringLiteral("Invalid parameter not satisfying: path != nil"));
    const VLFileLocationPtr parentLocation = fileLocation();
    const QString parentPath = parentLocation ? parentLocation->fileReferencePath() : QString();
    if (parentPath.isEmpty())
        return nullptr;
    const VLFileLocationPtr location = VLFileLocation::create(QUrl::fromLocalFile(QDir(parentPath).filePath(path)));
    if (!location || location->isMissing())
        return nullptr;
    // Not a tracked repository: it lives only as long as the work on it, and its timing would
    // only clutter the parent's logs.
    return createWithDictionary({{QStringLiteral("fileLocation"), QVariant::fromValue(location)},
                                 {QStringLiteral("benchmarkingDisabled"), true}});
}
