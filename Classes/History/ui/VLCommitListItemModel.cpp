#include "VLCommitListItemModel.h"

#include "Commits/VLChangedFileViewModel.h"

namespace {

bool sameRowsAt(const VLCommitListViewModel::Nodes &old, const VLCommitListViewModel::Nodes &now, qsizetype offset)
{
    // By key (the commit's SHA), so that no row is made for the comparison.
    for (qsizetype i = 0; i < old.size(); ++i) {
        if (old[i]->key() != now[offset + i]->key())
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
    // The nodes kept are the same objects in the list model's merge; when the rows match but the
    // nodes are new ones, the children announced for the old ones no longer apply.
    if (change != Change::Reset) {
        const qsizetype offset = change == Change::InsertedAtStart ? d : 0;
        for (qsizetype i = 0; i < topLevel.size(); ++i) {
            if (topLevel[i] != nodes[offset + i]) {
                change = Change::Reset;
                break;
            }
        }
    }
    if (change == Change::Reset) {
        beginResetModel();
        topLevel = nodes;
        children.clear();
        topLevelRows.clear();
        for (qsizetype i = 0; i < topLevel.size(); ++i) {
            topLevelRows.insert(topLevel[i].get(), int(i));
            if (!topLevel[i]->childNodes().isEmpty())
                children.insert(topLevel[i].get(), topLevel[i]->childNodes());
        }
        endResetModel();
        return change;
    }
    if (d == 0)
        return Change::None;
    const int first = change == Change::InsertedAtEnd ? int(topLevel.size()) : 0;
    beginInsertRows(QModelIndex(), first, first + int(d) - 1);
    topLevel = nodes;
    topLevelRows.clear();
    for (qsizetype i = 0; i < topLevel.size(); ++i) {
        topLevelRows.insert(topLevel[i].get(), int(i));
        if (!topLevel[i]->childNodes().isEmpty() && !children.contains(topLevel[i].get()))
            children.insert(topLevel[i].get(), topLevel[i]->childNodes());
    }
    endInsertRows();
    return change;
}

void VLCommitListItemModel::childNodesChanged(const VLTreeNodePtr &node)
{
    const auto row = topLevelRows.constFind(node.get());
    if (row == topLevelRows.constEnd())
        return;
    const QModelIndex parentIndex = index(*row, 0);
    const VLCommitListViewModel::Nodes old = children.value(node.get());
    if (!old.isEmpty()) {
        beginRemoveRows(parentIndex, 0, int(old.size()) - 1);
        children.remove(node.get());
        endRemoveRows();
    }
    const VLCommitListViewModel::Nodes now = node->childNodes();
    if (!now.isEmpty()) {
        beginInsertRows(parentIndex, 0, int(now.size()) - 1);
        children.insert(node.get(), now);
        endInsertRows();
    }
    Q_EMIT dataChanged(parentIndex, parentIndex);
}

const VLCommitListViewModel::Nodes &VLCommitListItemModel::shownChildren(const VLTreeNode *node) const
{
    static const VLCommitListViewModel::Nodes none;
    const auto found = children.constFind(node);
    return found == children.constEnd() ? none : *found;
}

VLTreeNode *VLCommitListItemModel::nodeForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<VLTreeNode *>(index.internalPointer()) : nullptr;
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
    const auto row = topLevelRows.constFind(node.get());
    if (row != topLevelRows.constEnd())
        return index(*row, 0);
    const VLTreeNodePtr parentNode = node->parentNode();
    if (!parentNode || !topLevelRows.contains(parentNode.get()))
        return {};
    const qsizetype childRow = shownChildren(parentNode.get()).indexOf(node);
    return childRow < 0 ? QModelIndex() : index(int(childRow), 0, index(topLevelRows.value(parentNode.get()), 0));
}

QModelIndex VLCommitListItemModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < topLevel.size() ? createIndex(row, 0, topLevel[row].get()) : QModelIndex();
    const VLTreeNode *parentNode = nodeForIndex(parent);
    if (!parentNode || parent.parent().isValid())
        return {};
    const VLCommitListViewModel::Nodes &nodes = shownChildren(parentNode);
    return row < nodes.size() ? createIndex(row, 0, nodes[row].get()) : QModelIndex();
}

QModelIndex VLCommitListItemModel::parent(const QModelIndex &child) const
{
    const VLTreeNode *node = nodeForIndex(child);
    if (!node || topLevelRows.contains(node))
        return {};
    const VLTreeNodePtr parentNode = node->parentNode();
    if (!parentNode)
        return {};
    const auto row = topLevelRows.constFind(parentNode.get());
    return row == topLevelRows.constEnd() ? QModelIndex() : createIndex(*row, 0, parentNode.get());
}

int VLCommitListItemModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(topLevel.size());
    if (parent.column() != 0 || parent.parent().isValid())
        return 0;
    return int(shownChildren(nodeForIndex(parent)).size());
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
    const VLTreeNode *node = nodeForIndex(index);
    if (!node)
        return {};
    // Top-level rows are commits; their row models are made only when their texts are asked for.
    const bool isCommit = !index.parent().isValid();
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
    case IsCommitRole:
        return isCommit;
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
    if (index.parent().isValid())
        result |= Qt::ItemNeverHasChildren;
    return result;
}
