#pragma once

#include "Commits/VLGraphicalDiffstatViewModel.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"
#include "Views/VLTreeNodeViewModel.h"

#include <QString>

#include <memory>
#include <optional>

// What one row of a changed-file list shows: the file's name, the new name of a renamed file and
// the file's diffstat. Immutable; a row never has sub-rows. The changes list and the history's
// commit files both make them.
class VLChangedFileViewModel : public rx::ViewModel, public VLTreeNodeViewModel {
public:
    VLChangedFileViewModel(const QString &fileName, const std::optional<QString> &renamedFileName,
                           const rx::Signal<VLGraphicalDiffstatViewModelPtr> &diffstatSignal);

    // The file's path (the old path of a renamed file).
    const QString &fileName() const { return name; }
    // The new path of a renamed file.
    const std::optional<QString> &renamedFileName() const { return renamedName; }
    // The name, or for a rename "old → new".
    const QString &fullDisplayName() const { return displayName; }
    bool isRename() const { return renamedName.has_value(); }
    const rx::Signal<VLGraphicalDiffstatViewModelPtr> &diffstatSignal() const { return diffstat; }

    QList<VLTreeNodeViewModelPtr> children() const override { return {}; }
    bool isLeaf() const override { return true; }

    // By the names only; the diffstat takes no part.
    bool isEqual(const VLChangedFileViewModel &other) const;
    bool operator==(const VLChangedFileViewModel &other) const { return isEqual(other); }

private:
    const QString name;
    const std::optional<QString> renamedName;
    const QString displayName;
    const rx::Signal<VLGraphicalDiffstatViewModelPtr> diffstat;
};

using VLChangedFileViewModelPtr = std::shared_ptr<VLChangedFileViewModel>;
