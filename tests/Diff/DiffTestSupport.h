#pragma once

#include "Diff/VLBinaryDiffViewModel.h"
#include "Diff/VLDiffViewModel.h"
#include "Diff/VLTextDiffViewModel.h"
#include "GitEngine/VLRepository.h"

#include "Error.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <vector>

// The patch libgit2 makes of two texts in memory (old "a", new "b"), and the text diff model of it;
// no repository needed.
VLGitPatchHandle patchOfTexts(const QByteArray &oldText, const QByteArray &newText);
VLTextDiffViewModelPtr textModelOfTexts(const QByteArray &oldText, const QByteArray &newText);
// git's text of the patch as libgit2 prints it.
QByteArray printedPatch(const VLGitPatchHandle &patch);

// The diff models of the local changes to the path, loaded as the changes pane loads them: one
// concurrent operation that fetches the diff and runs the factory.
std::vector<VLDiffViewModelPtr> modelsOfLocalChanges(const VLRepositoryPtr &repository, const QString &path);
// The diff models of the change from one commit to another, counting Git LFS diffs with the counter.
std::vector<VLDiffViewModelPtr> modelsBetweenCommits(const VLRepositoryPtr &repository, const QString &oldSHA,
                                                     const QString &newSHA, const VLDiffUsageCounter &counter = {});

// Each line as its type's mark (' ', '+', '-') and its content, a hunk header as its text.
std::vector<std::string> lineSummaries(const VLTextDiffViewModel &model);

// The outcome of a preview, waited for with the main thread's event loop turning (icons are made
// there): the image, or the error in `error`.
std::optional<QImage> previewOf(const VLBinaryDiffViewModel &model, Error *error = nullptr);
