#include "VLCommitListItemModel.h"

#include "Commits/VLChangedFileViewModel.h"

namespace {

using Nodes = VLCommitListViewModel::Nodes;

// Whether the old rows are the new rows from the offset on. By commit (mostly the very objects, else
// their SHAs), so that no node is made for the comparison.
bool sameRowsAt(const Nodes &old, const Nodes &now, qsizetype offset)
{
    for (qsizetype i = 0; i < old.size(); ++i) {
        const VLComparisonGraphCommitPtr &before = old.commitAt(i);
        const VLComparisonGraphCommitPtr &after = now.commitAt(offset + i);
        if (before != after && before->sha() != after->sha())
            return false;
    }
    return true;
}

}  // namespace

VLCommitListItemModel::VLCommitListItemModel(QObject *parent) : QAbstractItemModel(parent)
{}

VLCommitListItemModel::~VLCommitListItemModel() = default;

VLCommitListItemModel::Change VLCommitListItemModel::setNodes(const VLCommitListViewModel::Nodes &nodes)
{
    const qsizetype d = nodes.size() - topLevel.size();
    Change change = Change::Reset;
    if (!topLevel.isEmpty() && d >= 0) {
        if (d == 0 && topLevel == nodes)
            return Change::None;
        if (sameRowsAt(topLevel, nodes, 0))
            change = Change::InsertedAtEnd;
        else if (sameRowsAt(topLevel, nodes, d))
            change = Change::InsertedAtStart;
    }
    // The nodes kept are the same ones in the list model's merge; when the rows match but the nodes
    // are new ones, the children announced for the old ones no longer apply.
    if (change != Change::Reset) {
        const qsizetype offset = change == Change::InsertedAtStart ? d : 0;
        if (nodes.mid(offset, topLevel.size()) != topLevel)
            change = Change::Reset;
    }
    // Only a node that was made can have children.
    const auto announceChildren = [this] {
        topLevel.forEachMadeNode([this](qsizetype, const VLTreeNodePtr &node) {
            if (!node->childNodes().isEmpty() && !children.contains(node.get()))
                children.insert(node.get(), node->childNodes());
        });
    };
    if (change == Change::Reset) {
        beginResetModel();
        topLevel = nodes;
        children.clear();
        announceChildren();
        endResetModel();
        return change;
    }
    if (d == 0)
        return Change::None;
    const int first = change == Change::InsertedAtEnd ? int(topLevel.size()) : 0;
    beginInsertRows(QModelIndex(), first, first + int(d) - 1);
    topLevel = nodes;
    announceChildren();
    endInsertRows();
    return change;
}

void VLCommitListItemModel::childNodesChanged(const VLTreeNodePtr &node)
{
    const int row = topLevelRow(node.get());
    if (row < 0)
        return;
    const QModelIndex parentIndex = index(row, 0);
    const ChildNodes old = children.value(node.get());
    if (!old.isEmpty()) {
        beginRemoveRows(parentIndex, 0, int(old.size()) - 1);
        children.remove(node.get());
        endRemoveRows();
    }
    const ChildNodes now = node->childNodes();
    if (!now.isEmpty()) {
        beginInsertRows(parentIndex, 0, int(now.size()) - 1);
        children.insert(node.get(), now);
        endInsertRows();
    }
    Q_EMIT dataChanged(parentIndex, parentIndex);
}

const VLCommitListItemModel::ChildNodes &VLCommitListItemModel::shownChildren(const VLTreeNode *node) const
{
    static const ChildNodes none;
    const auto found = children.constFind(node);
    return found == children.constEnd() ? none : *found;
}

int VLCommitListItemModel::topLevelRow(const VLTreeNode *node) const
{
    return int(topLevel.indexOf(node));
}

VLTreeNode *VLCommitListItemModel::nodeForIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    if (index.internalPointer())
        return static_cast<VLTreeNode *>(index.internalPointer());
    // A commit row: its node is made now if it was not yet; the list keeps it.
    return index.row() < topLevel.size() ? topLevel[index.row()].get() : nullptr;
}

VLTreeNodePtr VLCommitListItemModel::sharedNodeForIndex(const QModelIndex &index) const
{
    VLTreeNode *node = nodeForIndex(index);
    return node ? node->shared_from_this() : nullptr;
}

QModelIndex VLCommitListItemModel::indexForNode(const VLTreeNodePtr &node) const
{
    if (!node)
        return {};
    const int row = topLevelRow(node.get());
    if (row >= 0)
        return createIndex(row, 0, nullptr);
    const VLTreeNodePtr parentNode = node->parentNode();
    if (!parentNode)
        return {};
    const int parentRow = topLevelRow(parentNode.get());
    if (parentRow < 0)
        return {};
    const qsizetype childRow = shownChildren(parentNode.get()).indexOf(node);
    return childRow < 0 ? QModelIndex() : createIndex(int(childRow), 0, node.get());
}

QModelIndex VLCommitListItemModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < topLevel.size() ? createIndex(row, 0, nullptr) : QModelIndex();
    // Only commit rows (which carry no node) have rows below them.
    if (parent.internalPointer())
        return {};
    const VLTreeNode *parentNode = nodeForIndex(parent);
    if (!parentNode)
        return {};
    const ChildNodes &nodes = shownChildren(parentNode);
    return row < nodes.size() ? createIndex(row, 0, nodes[row].get()) : QModelIndex();
}

QModelIndex VLCommitListItemModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || !child.internalPointer())
        return {};
    const VLTreeNodePtr parentNode = static_cast<const VLTreeNode *>(child.internalPointer())->parentNode();
    const int row = parentNode ? topLevelRow(parentNode.get()) : -1;
    return row < 0 ? QModelIndex() : createIndex(row, 0, nullptr);
}

int VLCommitListItemModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(topLevel.size());
    if (parent.column() != 0 || parent.internalPointer() || children.isEmpty())
        return 0;
    // The outline asks every row whether it has rows below it; a node not yet made has none, and
    // is not made for the answer.
    if (parent.row() >= topLevel.size() || !topLevel.hasMadeNodeAt(parent.row()))
        return 0;
    return int(shownChildren(topLevel[parent.row()].get()).size());
}

int VLCommitListItemModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool VLCommitListItemModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant VLCommitListItemModel::data(const QModelIndex &index, int role) const
{
    // Top-level rows are commits; their nodes and row models are made only when their texts are
    // asked for (a row's height is asked of rows that are not shown).
    const bool isCommit = !index.internalPointer();
    if (role == IsCommitRole)
        return index.isValid() ? QVariant(isCommit) : QVariant();
    const VLTreeNode *node = nodeForIndex(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (isCommit) {
            const auto commit = node->representedObjectAs<VLCommitViewModel>();
            return commit ? commit->commitSummary() : QVariant();
        }
        if (const auto file = node->representedObjectAs<VLChangedFileViewModel>())
            return file->fullDisplayName();
        return {};
    case Qt::ToolTipRole:
        return isCommit ? QVariant(node->key()) : QVariant();
    case NodeRole:
        return QVariant::fromValue(quintptr(node));
    default:
        return {};
    }
}

Qt::ItemFlags VLCommitListItemModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // File rows never have rows below them; a commit's files may arrive later.
    if (index.internalPointer())
        result |= Qt::ItemNeverHasChildren;
    return result;
}
