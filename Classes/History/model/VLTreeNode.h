#pragma once

#include "Reactive/Reactive.h"
#include "Views/VLTreeNodeViewModel.h"

#include <QList>
#include <QString>

#include <functional>

#include <memory>

class VLTreeNode;
using VLTreeNodePtr = std::shared_ptr<VLTreeNode>;

// One node of an outline: the row model it represents, the node above it and the nodes below it.
// The history list keeps one per commit (and one per file row of an expanded commit), so that an
// outline's expansion and selection survive when the list is only extended. A node may be made with
// a key and a maker instead of its row model: the row is then made when it is first asked for, so
// that a list of 100,000 commits makes rows only for those that are shown or selected. A node
// without child nodes is a leaf. Main thread only.
class VLTreeNode : public std::enable_shared_from_this<VLTreeNode> {
    struct Private {};

public:
    using Maker = std::function<VLTreeNodeViewModelPtr()>;

    static VLTreeNodePtr create(VLTreeNodeViewModelPtr representedObject);
    // A node whose row is made by the maker on first use; the key names what it represents (the
    // history list's nodes of the same commit have the same key).
    static VLTreeNodePtr create(QString key, Maker maker);
    VLTreeNode(Private, VLTreeNodeViewModelPtr representedObject, QString key, Maker maker);
    ~VLTreeNode();
    VLTreeNode(const VLTreeNode &) = delete;
    VLTreeNode &operator=(const VLTreeNode &) = delete;

    // Makes the row when the node was made with a maker and has not made it yet.
    const VLTreeNodeViewModelPtr &representedObject() const;
    bool hasMadeRepresentedObject() const { return object != nullptr; }
    const QString &key() const { return nodeKey; }
    // The represented object as the type, or null.
    template <class T>
    std::shared_ptr<T> representedObjectAs() const
    {
        return std::dynamic_pointer_cast<T>(representedObject());
    }
    VLTreeNodePtr parentNode() const { return parent.lock(); }
    const QList<VLTreeNodePtr> &childNodes() const { return children; }
    bool isLeaf() const { return children.isEmpty(); }

    // Replaces the child nodes with one new node per object, in order.
    void setChildObjects(const QList<VLTreeNodeViewModelPtr> &objects);

    // Work that fills the node's children; kept until the node goes away (or is replaced).
    bool hasStartedLoadingChildren() const { return loadingStarted; }
    void setChildLoading(rx::Disposable loading);

private:
    mutable VLTreeNodeViewModelPtr object;
    const QString nodeKey;
    mutable Maker maker;
    std::weak_ptr<VLTreeNode> parent;
    QList<VLTreeNodePtr> children;
    bool loadingStarted = false;
    rx::Disposable childLoading;
};
