#pragma once

#include "History/VLCommitListViewModel.h"

#include <QAbstractItemModel>
#include <QHash>

// The Qt item model of the history list's outline: the commit list's top-level nodes as rows, and
// the file nodes of a commit with more than one file as its child rows. It holds its own copy of
// the nodes it has announced, so that every change reaches the view as inserted rows (the list grew
// at either end, a commit's files arrived) or, for any other change, one reset. A file row carries
// its node; a commit row carries none, so that the outline's layout of every row makes no node
// (nodeForIndex makes the node of a row asked about); the delegate reads the row models from the
// nodes. Main thread only.
class VLCommitListItemModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        NodeRole = Qt::UserRole + 1,  // the VLTreeNode*, as a pointer value
        IsCommitRole,                 // whether the row is a commit (else a file)
    };
    // How the last setNodes reached the view.
    enum class Change { None, InsertedAtEnd, InsertedAtStart, Reset };

    explicit VLCommitListItemModel(QObject *parent = nullptr);
    ~VLCommitListItemModel() override;

    // Shows new top-level nodes: inserts rows when the old nodes' rows are the start or the end of
    // the new ones, else resets.
    Change setNodes(const VLCommitListViewModel::Nodes &nodes);
    const VLCommitListViewModel::Nodes &nodes() const { return topLevel; }
    // Announces the node's current child nodes.
    void childNodesChanged(const VLTreeNodePtr &node);

    VLTreeNode *nodeForIndex(const QModelIndex &index) const;
    VLTreeNodePtr sharedNodeForIndex(const QModelIndex &index) const;
    // The index of the node (top-level or child); invalid when it is not shown.
    QModelIndex indexForNode(const VLTreeNodePtr &node) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    using ChildNodes = QList<VLTreeNodePtr>;
    const ChildNodes &shownChildren(const VLTreeNode *node) const;
    // The row of a top-level node; -1 for any other node.
    int topLevelRow(const VLTreeNode *node) const;

    VLCommitListViewModel::Nodes topLevel;
    // The announced children of each top-level node that has any.
    QHash<const VLTreeNode *, ChildNodes> children;
};
