#pragma once

#include "Reactive/Reactive.h"
#include "Views/VLTreeNodeViewModel.h"

#include <QList>

#include <memory>

class VLTreeNode;
using VLTreeNodePtr = std::shared_ptr<VLTreeNode>;

// One node of an outline: the row model it represents, the node above it and the nodes below it.
// The history list keeps one per commit row (and one per file row of an expanded commit), so that an
// outline's expansion and selection survive when the list is only extended. A node without child
// nodes is a leaf. Main thread only.
class VLTreeNode : public std::enable_shared_from_this<VLTreeNode> {
    struct Private {};

public:
    static VLTreeNodePtr create(VLTreeNodeViewModelPtr representedObject);
    VLTreeNode(Private, VLTreeNodeViewModelPtr representedObject);
    ~VLTreeNode();
    VLTreeNode(const VLTreeNode &) = delete;
    VLTreeNode &operator=(const VLTreeNode &) = delete;

    const VLTreeNodeViewModelPtr &representedObject() const { return object; }
    // The represented object as the type, or null.
    template <class T>
    std::shared_ptr<T> representedObjectAs() const
    {
        return std::dynamic_pointer_cast<T>(object);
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
    const VLTreeNodeViewModelPtr object;
    std::weak_ptr<VLTreeNode> parent;
    QList<VLTreeNodePtr> children;
    bool loadingStarted = false;
    rx::Disposable childLoading;
};
