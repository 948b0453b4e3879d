/*
 * Builds tree nodes that own their children and point back weakly to the parent, and ends a node's
 * pending child load with the node.
 */
#include "VLTreeNode.h"

VLTreeNodePtr VLTreeNode::create(VLTreeNodeViewModelPtr representedObject)
{
    return std::make_shared<VLTreeNode>(Private{}, std::move(representedObject));
}

VLTreeNode::VLTreeNode(Private, VLTreeNodeViewModelPtr representedObject) : object(std::move(representedObject)) {}

VLTreeNode::~VLTreeNode()
{
    childLoading.dispose();
}

void VLTreeNode::setChildObjects(const QList<VLTreeNodeViewModelPtr> &objects)
{
    QList<VLTreeNodePtr> nodes;
    nodes.reserve(objects.size());
    for (const VLTreeNodeViewModelPtr &child : objects) {
        VLTreeNodePtr node = create(child);
        node->parent = weak_from_this();
        nodes << node;
    }
    children = std::move(nodes);
}

void VLTreeNode::setChildLoading(rx::Disposable loading)
{
    // The earlier load ends first, so that it cannot fill the node after being replaced.
    childLoading.dispose();
    childLoading = std::move(loading);
    loadingStarted = true;
}
