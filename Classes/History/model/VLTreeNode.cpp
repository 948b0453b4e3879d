/*
 * Builds outline nodes around a row model that is either given at once or made on first request.
 * Parents own their children and children point back weakly, so a tree is freed from the top.
 */
#include "VLTreeNode.h"

VLTreeNodePtr VLTreeNode::create(VLTreeNodeViewModelPtr representedObject)
{
    return std::make_shared<VLTreeNode>(Private{}, std::move(representedObject), QString(), Maker());
}

VLTreeNodePtr VLTreeNode::create(QString key, Maker maker)
{
    return std::make_shared<VLTreeNode>(Private{}, nullptr, std::move(key), std::move(maker));
}

VLTreeNode::VLTreeNode(Private, VLTreeNodeViewModelPtr representedObject, QString key, Maker maker)
    : object(std::move(representedObject)), nodeKey(std::move(key)), maker(std::move(maker))
{}

const VLTreeNodeViewModelPtr &VLTreeNode::representedObject() const
{
    if (!object && maker) {
        // The maker runs once and is then released with all it captured; if it returned null,
        // later calls return null too.
        object = maker();
        maker = nullptr;
    }
    return object;
}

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
    // Ends the earlier load first, so two loads never fill the same node.
    childLoading.dispose();
    childLoading = std::move(loading);
    loadingStarted = true;
}
