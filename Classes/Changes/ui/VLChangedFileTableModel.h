#pragma once

#include "Changes/VLChangesViewModel.h"

#include <QAbstractTableModel>
#include <QHash>

// The rows of the changes pane's file table as a Qt item model: row i is the changed file under the
// i-th key of the changes model's display order, in three columns (the inclusion check box, the
// file's status and name with the new name of a rename, the diffstat). A file's inclusion and diffstat are followed
// only once its row is drawn, so a list of a hundred thousand files opens without loading any diff,
// and each shown file prepares its diff when its row first appears. The rows are read again when
// the display order changes. Main thread only.
class VLChangedFileTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CheckBoxColumn = 0, NameColumn = 1, DiffstatColumn = 2, ColumnCount = 3 };

    explicit VLChangedFileTableModel(std::shared_ptr<VLChangesViewModel> changes, QObject *parent = nullptr);
    ~VLChangedFileTableModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    bool isValidChangedFileIndex(int row) const;
    VLWorkingDirectoryFileViewModelPtr changedFileForIndex(int row) const;
    int rowOfFile(const VLWorkingDirectoryFileViewModelPtr &file) const;
    // Reads the rows again (the changes model's order changed).
    void reload();

    // What a drawn row shows; asking starts following the file.
    VLSelectionState selectionStateForRow(int row) const;
    VLGraphicalDiffstatViewModelPtr diffstatForRow(int row) const;
    // The status the user sees for the row's file (Unchanged for no row), and its word.
    VLGitFileStatus statusForRow(int row) const;
    static QString statusTitle(VLGitFileStatus status);
    // The files followed so far (for tests and measuring).
    int followedFileCount() const { return int(followed.size()); }

private:
    struct Followed {
        VLSelectionState state = VLSelectionStateAll;
        VLGraphicalDiffstatViewModelPtr diffstat;
        rx::CompoundDisposable subscriptions;
    };
    Followed &follow(int row) const;
    void dropFollowed();

    const std::shared_ptr<VLChangesViewModel> changes;
    QStringList keys;
    mutable QHash<QString, std::shared_ptr<Followed>> followed;
};
