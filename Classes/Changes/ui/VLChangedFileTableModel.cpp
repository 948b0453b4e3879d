/*
 * Answers a table view's questions about the changed files from a list of keys read once, looking
 * each file up in the changes model when asked. Asking for a row's inclusion or diffstat goes
 * through follow(), which subscribes to the file on first use and keeps its latest values; new
 * values send dataChanged, and the view then asks again. The callbacks hold row numbers, so
 * reload() replaces the keys and drops the followed entries inside one model reset.
 */
#include "VLChangedFileTableModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "Views/VLPlainText.h"

#include <QPointer>

namespace {

VLGraphicalDiffstatViewModelPtr blankDiffstat()
{
    static const VLGraphicalDiffstatViewModelPtr blank = std::make_shared<VLGraphicalDiffstatViewModel>(0, 0, 5);
    return blank;
}

}  // namespace

// The keys are read through the member, since the parameter has been moved from by then; this
// needs changes declared before keys in the class.
VLChangedFileTableModel::VLChangedFileTableModel(std::shared_ptr<VLChangesViewModel> changesModel, QObject *parent)
    : QAbstractTableModel(parent), changes(std::move(changesModel)), keys(changes->sortedChangedFileKeys().get())
{}

VLChangedFileTableModel::~VLChangedFileTableModel()
{
    dropFollowed();
}

int VLChangedFileTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(keys.size());
}

int VLChangedFileTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

bool VLChangedFileTableModel::isValidChangedFileIndex(int row) const
{
    return row >= 0 && row < keys.size();
}

VLWorkingDirectoryFileViewModelPtr VLChangedFileTableModel::changedFileForIndex(int row) const
{
    // The keys are a snapshot while the file map is read live, so a file that has left the map
    // since the last reload gives null even for a valid row.
    return isValidChangedFileIndex(row) ? changes->changedFilesByKey().value(keys.at(row)) : nullptr;
}

int VLChangedFileTableModel::rowOfFile(const VLWorkingDirectoryFileViewModelPtr &file) const
{
    if (!file)
        return -1;
    // Found by key, so another view model with the same key finds the same row; a file not listed
    // gives -1.
    return int(keys.indexOf(VLChangesViewModel::keyWithStatusItem(file->statusItem())));
}

void VLChangedFileTableModel::reload()
{
    beginResetModel();
    // Inside the reset and before the keys change: a callback of an old entry would report its old
    // row number against the new order.
    dropFollowed();
    keys = changes->sortedChangedFileKeys().get();
    endResetModel();
}

void VLChangedFileTableModel::dropFollowed()
{
    for (const auto &entry : std::as_const(followed))
        entry->subscriptions.dispose();
    followed.clear();
}

// Gives the row's entry, creating and subscribing it on the first request. The row must be valid,
// as keys.at() accepts no other. The reference stays good while other entries are added, because
// the hash holds pointers, and ends with dropFollowed().
VLChangedFileTableModel::Followed &VLChangedFileTableModel::follow(int row) const
{
    const QString &key = keys.at(row);
    if (auto found = followed.constFind(key); found != followed.constEnd())
        return **found;
    auto entry = std::make_shared<Followed>();
    // Stored before subscribing: if a value is delivered at once, the view may ask for this row
    // again, and must find this entry instead of subscribing a second time.
    followed.insert(key, entry);
    const VLWorkingDirectoryFileViewModelPtr file = changedFileForIndex(row);
    // Without a file the entry keeps its defaults, state All and no diffstat, until the next
    // reload.
    if (!file)
        return *entry;
    QPointer<const VLChangedFileTableModel> self(this);
    // Weak, because the entry holds the subscriptions and these hold the callbacks: a strong
    // reference would close a cycle.
    std::weak_ptr<Followed> weakEntry = entry;
    // The row stays the file's while the entry lives: only reload() changes the keys, and it drops
    // every entry (whose weak reference then fails before this runs).
    auto changed = [self, row](int column) {
        if (self)
            Q_EMIT const_cast<VLChangedFileTableModel *>(self.data())
                ->dataChanged(self->index(row, column), self->index(row, column));
    };
    entry->subscriptions.add(vl_ensureDeliveryOnMainThread(file->selectionSignal())
                                 .subscribeNext([weakEntry, changed](const VLSelectionPtr &selection) {
                                     // The entry starts as All, so a first value of All changes
                                     // nothing and sends no signal.
                                     auto strong = weakEntry.lock();
                                     if (!strong || !selection || strong->state == selection->state())
                                         return;
                                     strong->state = selection->state();
                                     changed(CheckBoxColumn);
                                 }));
    entry->subscriptions.add(vl_ensureDeliveryOnMainThread(file->latestDiffstat())
                                 .subscribeNext([weakEntry, changed](const VLGraphicalDiffstatViewModelPtr &diffstat) {
                                     auto strong = weakEntry.lock();
                                     if (!strong)
                                         return;
                                     // A diff without lines (a binary or Git LFS file) has no
                                     // diffstat; its row shows five blank boxes, so that every
                                     // loaded file has its bar and only a loading one has none.
                                     strong->diffstat = diffstat ? diffstat : blankDiffstat();
                                     changed(DiffstatColumn);
                                 }));
    return *entry;
}

VLSelectionState VLChangedFileTableModel::selectionStateForRow(int row) const
{
    return isValidChangedFileIndex(row) ? follow(row).state : VLSelectionStateNone;
}

VLGraphicalDiffstatViewModelPtr VLChangedFileTableModel::diffstatForRow(int row) const
{
    return isValidChangedFileIndex(row) ? follow(row).diffstat : nullptr;
}

VLGitFileStatus VLChangedFileTableModel::statusForRow(int row) const
{
    const VLWorkingDirectoryFileViewModelPtr file = changedFileForIndex(row);
    return file ? file->userFacingStatus() : VLGitFileStatus::Unchanged;
}

QString VLChangedFileTableModel::statusTitle(VLGitFileStatus status)
{
    switch (status) {
    // Leaves the switch for the null string at the end, on which data() shows the name alone.
    case VLGitFileStatus::Unchanged:
        break;
    case VLGitFileStatus::Changed:
        return vl::localized("Modified");
    case VLGitFileStatus::New:
        return vl::localized("New");
    case VLGitFileStatus::Deleted:
        return vl::localized("Deleted");
    case VLGitFileStatus::Renamed:
        return vl::localized("Renamed");
    case VLGitFileStatus::Conflicted:
        return vl::localized("Conflicted");
    }
    return QString();
}

QVariant VLChangedFileTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !isValidChangedFileIndex(index.row()))
        return {};
    if (index.column() == CheckBoxColumn && role == Qt::CheckStateRole) {
        switch (selectionStateForRow(index.row())) {
        case VLSelectionStateAll:
            return Qt::Checked;
        case VLSelectionStateSome:
            return Qt::PartiallyChecked;
        case VLSelectionStateNone:
            return Qt::Unchecked;
        }
    }
    if (index.column() == CheckBoxColumn && role == Qt::AccessibleTextRole) {
        // The box shows no text; a screen reader says which file it takes into the commit.
        const VLWorkingDirectoryFileViewModelPtr file = changedFileForIndex(index.row());
        return file ? vl::localized("Include %1 in the commit").arg(file->changedFileViewModel()->fullDisplayName())
                    : QString();
    }
    if (index.column() == NameColumn && role == Qt::DisplayRole) {
        const VLWorkingDirectoryFileViewModelPtr file = changedFileForIndex(index.row());
        return file ? file->changedFileViewModel()->fullDisplayName() : QString();
    }
    if (index.column() == NameColumn && (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)) {
        // The status is a picture beside the name: a screen reader and the tool tip say it in words.
        const VLWorkingDirectoryFileViewModelPtr file = changedFileForIndex(index.row());
        if (!file)
            return QString();
        const QString name = file->changedFileViewModel()->fullDisplayName();
        const QString status = statusTitle(file->userFacingStatus());
        // Both values go into one arg() call, so a name that itself contains "%2" is not filled
        // in. A Changed file named a.txt reads "a.txt (Modified)".
        const QString text = status.isEmpty() ? name : vl::localized("%1 (%2)").arg(name, status);
        // A file's name is the repository's: the tool tip shows it as written.
        return role == Qt::ToolTipRole ? QVariant(vl_plainToolTip(text)) : QVariant(text);
    }
    if (index.column() == DiffstatColumn && role == Qt::ToolTipRole) {
        // Asking for the tip also starts following the file; until its diffstat arrives the tip is
        // empty.
        const VLGraphicalDiffstatViewModelPtr diffstat = diffstatForRow(index.row());
        return diffstat ? diffstat->naturalLanguageSummary() : QString();
    }
    return {};
}

Qt::ItemFlags VLChangedFileTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The model overrides no setData(), so a change of inclusion reaches it through the file's
    // selection signal.
    if (index.column() == CheckBoxColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}
