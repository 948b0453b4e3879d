#pragma once

#include "Diff/VLTextDiffViewModel.h"
#include "GitEngine/VLExclusiveGitConnection.h"

#include "GitEngineTestSupport.h"

#include <QByteArray>
#include <QString>

// A test of one fresh repository ("repo" in a temporary folder, with an identity for commits) in
// which changes are made, their diffs loaded as the changes pane loads them, and patches of chosen
// lines checked and applied by git.
class ChangesRepositoryTest : public ::testing::Test {
protected:
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLRepositoryPtr repository = repositoryFor(fixture);

    void SetUp() override;

    // The text diff of the file's local changes (HEAD to work tree); none when the diff is not one
    // text diff.
    VLTextDiffViewModelPtr textDiffOfLocalChanges(const QString &path) const;
    // The same for many files, read through one connection.
    std::vector<VLTextDiffViewModelPtr> textDiffsOfLocalChanges(const QStringList &paths) const;
    // What "git apply --cached --check" says of the patch, as a commit applies it: empty when git
    // accepts it.
    QString checkPatch(const QByteArray &patch) const;
    // Applies the patches to the index as a commit does (the engine's stagePatches); test failures
    // when it fails.
    void stage(const QList<QByteArray> &patches) const;
    void stage(const QByteArray &patch) const { stage(QList<QByteArray>{patch}); }
    // The file as the index holds it.
    QByteArray staged(const QString &path) const;
};
