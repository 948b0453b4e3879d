/*
 * Produces text diffs of a fixture repository's local changes and checks patches made from them
 * against git itself. A patch can be tried with checkPatch, which changes nothing, or applied with
 * stage, after which staged reads the resulting content back from the index.
 */
#include "ChangesTestSupport.h"

#include "DiffTestSupport.h"

void ChangesRepositoryTest::SetUp()
{
    fixture.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Changes Tester")});
    fixture.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("changes@example.com")});
}

VLTextDiffViewModelPtr ChangesRepositoryTest::textDiffOfLocalChanges(const QString &path) const
{
    // Anything but exactly one model, including none, gives null.
    const std::vector<VLDiffViewModelPtr> models = modelsOfLocalChanges(repository, path);
    if (models.size() != 1)
        return nullptr;
    return std::dynamic_pointer_cast<VLTextDiffViewModel>(models.front());
}

std::vector<VLTextDiffViewModelPtr> ChangesRepositoryTest::textDiffsOfLocalChanges(const QStringList &paths) const
{
    // One connection serves all the paths, and the callback below holds it while models load.
    const VLGitConnectionPtr connection = VLGitConnection::create(repository);
    std::vector<VLTextDiffViewModelPtr> diffs;
    for (const QString &path : paths) {
        const std::vector<VLDiffViewModelPtr> models = valuesOf(
            connection->fetchDiffForLocalChangesToPath(path).flattenMap([connection](const VLGitDiffHandle &diff) {
                return VLDiffViewModel::loadViewModelsForDiff(diff, connection, {});
            }));
        // Null stands in for a path without a single text diff, so results stay aligned with the
        // paths.
        diffs.push_back(models.size() == 1 ? std::dynamic_pointer_cast<VLTextDiffViewModel>(models.front()) : nullptr);
    }
    return diffs;
}

QString ChangesRepositoryTest::checkPatch(const QByteArray &patch) const
{
    // Checks against the index only; git's message and exit code are returned on failure, an empty
    // string on success.
    const GitResult result = fixture.gitWithInput({QStringLiteral("apply"), QStringLiteral("--cached"),
                                                   QStringLiteral("--check"), QStringLiteral("--unidiff-zero"),
                                                   QStringLiteral("--whitespace=nowarn"), QStringLiteral("-")},
                                                  patch, true);
    if (result.ok())
        return QString();
    return QString::fromUtf8(result.errorOutput).trimmed() + QStringLiteral(" (exit ")
        + QString::number(result.exitCode) + u')';
}

void ChangesRepositoryTest::stage(const QList<QByteArray> &patches) const
{
    const std::vector<rx::Unit> values = valuesOf(VLExclusiveGitConnection::create(repository)->stagePatches(patches));
    // Staging is expected to complete without sending a value.
    EXPECT_TRUE(values.empty());
}

QByteArray ChangesRepositoryTest::staged(const QString &path) const
{
    // A colon before the path names the file's version in the index, not the one on disk.
    return fixture.git({QStringLiteral("cat-file"), QStringLiteral("blob"), QStringLiteral(":") + path}, true).output;
}
