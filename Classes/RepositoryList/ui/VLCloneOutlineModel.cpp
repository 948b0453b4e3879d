/*
 * Turns each section list and row list that the view model sends into the matching removals and
 * insertions of a two-level Qt tree. applySections() reconciles the top level and then has
 * followRows() listen to the sections now shown, whose row lists arrive in applyRows().
 * shownSections and shownRows hold what views have been told, and the lookups and data() answer
 * from them. For that reason they change only between the begin and end calls that announce the
 * change.
 */
#include "VLCloneOutlineModel.h"

#include "Bindings/Bindings.h"

#include <QCoreApplication>

namespace {

// Internal ids: 0 for top-level rows, else the section's row + 1.
constexpr quintptr topLevel = 0;

}  // namespace

VLCloneOutlineModel::VLCloneOutlineModel(const VLCloneRepositoryViewModelPtr &viewModel, QObject *parent)
    : QAbstractItemModel(parent)
{
    rx::bind(viewModel->headerViewModels().values(), this,
             [](VLCloneOutlineModel *model, const std::optional<VLCloneSections> &sections) {
                 model->applySections(sections);
             });
}

// An empty optional leaves the new list empty, so the rows shown for the former sections are taken
// out. With A, B, C shown and A, C, D coming, B goes from row 1 first, then D is inserted at row
// 2.
void VLCloneOutlineModel::applySections(const std::optional<VLCloneSections> &sections)
{
    QList<VLCloneHeaderViewModelPtr> next;
    if (sections) {
        next = sections->sections;
        if (sections->noMatches)
            next.append(nullptr);
    }
    const auto [removed, inserted] = VLCloneRepositoryViewModel::identityChanges(shownSections, next);
    // Removal positions refer to the old list, so they are worked through from the highest down;
    // taking out a lower one first would shift those still to come.
    for (auto it = removed.crbegin(); it != removed.crend(); ++it) {
        beginRemoveRows(QModelIndex(), int(*it), int(*it));
        // The key comes from the entry in shownSections, so the rows must be dropped before the
        // entry is. The no-matches entry is null and has no rows to drop.
        if (shownSections[*it])
            shownRows.remove(shownSections[*it].get());
        shownSections.removeAt(*it);
        endRemoveRows();
    }
    lastInsertedSections.clear();
    // Insertion positions refer to the new list. Taken in ascending order, each finds the entries
    // before it already in place.
    for (const qsizetype at : inserted) {
        beginInsertRows(QModelIndex(), int(at), int(at));
        shownSections.insert(at, next[at]);
        // A new section gets its rows before endInsertRows(), so it appears complete and its
        // children need no signals of their own. Rows that are not known yet count as an empty
        // list.
        if (next[at])
            shownRows.insert(next[at].get(),
                             next[at]->itemViewModels().get().value_or(QList<VLCloneItemViewModelPtr>()));
        endInsertRows();
        lastInsertedSections.append(index(int(at), 0));
    }
    // The sections are listened to afresh before the view hears of the new ones, and the signal is
    // sent only when there is something to read from insertedSections().
    followRows();
    if (!inserted.isEmpty())
        Q_EMIT sectionsInserted();
}

void VLCloneOutlineModel::followRows()
{
    // Ends the bindings made for the former list, so that a section that stays is not followed
    // twice and one that went no longer reports here.
    rowBindings.dispose();
    rowBindings = rx::CompoundDisposable();
    for (const VLCloneHeaderViewModelPtr &section : shownSections) {
        if (!section)
            continue;
        // The callback must not own the section it listens to. If the section has gone, lock()
        // fails and the value is dropped; an empty optional is ignored too, which leaves the rows
        // already shown in place.
        const std::weak_ptr<VLCloneHeaderViewModel> weak = section;
        rowBindings.add(
            rx::bind(section->itemViewModels().values(), this,
                     [weak](VLCloneOutlineModel *model, const std::optional<QList<VLCloneItemViewModelPtr>> &rows) {
                         if (const auto strong = weak.lock(); strong && rows)
                             model->applyRows(strong, *rows);
                     }));
    }
}

void VLCloneOutlineModel::applyRows(const VLCloneHeaderViewModelPtr &section,
                                    const QList<VLCloneItemViewModelPtr> &rows)
{
    // The section's row is looked up for each change because it moves as sections come and go. A
    // section that is no longer shown is ignored.
    const qsizetype sectionRow = shownSections.indexOf(section);
    if (sectionRow < 0)
        return;
    // A reference into the hash, so the edits below change shownRows itself. Nothing may insert
    // another key while it is in use, as that can move the entries.
    QList<VLCloneItemViewModelPtr> &current = shownRows[section.get()];
    const auto [removed, inserted] = VLCloneRepositoryViewModel::identityChanges(current, rows);
    const QModelIndex parentIndex = index(int(sectionRow), 0);
    for (auto it = removed.crbegin(); it != removed.crend(); ++it) {
        beginRemoveRows(parentIndex, int(*it), int(*it));
        current.removeAt(*it);
        endRemoveRows();
    }
    for (const qsizetype at : inserted) {
        beginInsertRows(parentIndex, int(at), int(at));
        current.insert(at, rows[at]);
        endInsertRows();
    }
}

// Only column 0 exists, and only sections have children. A repository row carries its section's
// row plus one as internal id: rows under section 2 carry 3, and parent() turns that back into row
// 2.
QModelIndex VLCloneOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < shownSections.size() ? createIndex(row, 0, topLevel) : QModelIndex();
    // Turns down repository rows as parents, rows past the end and the no-matches entry, which has
    // nothing below it.
    if (parent.internalId() != topLevel || parent.row() >= shownSections.size() || !shownSections[parent.row()])
        return QModelIndex();
    const auto &rows = shownRows.value(shownSections[parent.row()].get());
    return row < rows.size() ? createIndex(row, 0, quintptr(parent.row() + 1)) : QModelIndex();
}

QModelIndex VLCloneOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == topLevel)
        return QModelIndex();
    return createIndex(int(child.internalId() - 1), 0, topLevel);
}

int VLCloneOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(shownSections.size());
    if (parent.internalId() != topLevel || parent.row() >= shownSections.size() || !shownSections[parent.row()])
        return 0;
    return int(shownRows.value(shownSections[parent.row()].get()).size());
}

int VLCloneOutlineModel::columnCount(const QModelIndex &) const
{
    return 1;
}

VLCloneItemViewModelPtr VLCloneOutlineModel::itemAtIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == topLevel)
        return nullptr;
    const int sectionRow = int(index.internalId() - 1);
    if (sectionRow >= shownSections.size() || !shownSections[sectionRow])
        return nullptr;
    const auto &rows = shownRows.value(shownSections[sectionRow].get());
    return index.row() < rows.size() ? rows[index.row()] : nullptr;
}

// The no-matches row also gives null, since its entry is null. An index of another model is turned
// down because its internal id would mean something else here.
VLCloneHeaderViewModelPtr VLCloneOutlineModel::sectionAtIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() != topLevel
        || index.row() >= shownSections.size())
        return nullptr;
    return shownSections[index.row()];
}

// Searches section by section and compares pointers, so an item that stood in two sections would
// be found in the first.
QModelIndex VLCloneOutlineModel::indexForItem(const VLCloneItemViewModelPtr &item) const
{
    if (!item)
        return QModelIndex();
    for (int section = 0; section < shownSections.size(); ++section) {
        if (!shownSections[section])
            continue;
        const qsizetype row = shownRows.value(shownSections[section].get()).indexOf(item);
        if (row >= 0)
            return createIndex(int(row), 0, quintptr(section + 1));
    }
    return QModelIndex();
}

QVariant VLCloneOutlineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (index.internalId() == topLevel) {
        const VLCloneHeaderViewModelPtr section =
            index.row() < shownSections.size() ? shownSections[index.row()] : nullptr;
        // A null entry is the no-matches row, which answers for its text and for NoMatchesRole
        // only.
        if (!section) {
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                return QCoreApplication::translate("Localizable", "No Matches");
            return role == NoMatchesRole ? QVariant(true) : QVariant();
        }
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return section->displayName();
        case ContextRole:
            return section->displayContext();
        case SectionRole:
            return true;
        default:
            return QVariant();
        }
    }
    const VLCloneItemViewModelPtr item = itemAtIndex(index);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item->displayName();
    case IconNameRole:
        return item->icon();
    default:
        return QVariant();
    }
}

// Section rows and the no-matches row are enabled but not selectable, so a selection can hold only
// repository rows.
Qt::ItemFlags VLCloneOutlineModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.internalId() == topLevel)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
