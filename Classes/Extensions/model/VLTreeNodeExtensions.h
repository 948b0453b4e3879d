#pragma once

#include <functional>

// Walks over the nodes of outline views. A node is reached through a pointer type (raw or shared)
// whose node has parentNode(), the node's parent or null, and childNodes(), its children in order.

// The node's top-most ancestor: the last node up the parent links; the node itself without a parent.
template <class NodePtr>
NodePtr vl_topLevelAncestor(NodePtr node)
{
    for (NodePtr parent = node->parentNode(); parent; parent = parent->parentNode())
        node = parent;
    return node;
}

// Calls the block for the node and then, depth first in child order, for each of its descendants,
// until the block sets its stop flag. Answers false when the walk was stopped.
template <class NodePtr>
bool vl_enumerateSubtreeUsingBlock(const NodePtr &node,
                                   const std::function<void(const NodePtr &node, bool *stop)> &block)
{
    bool stop = false;
    block(node, &stop);
    if (stop)
        return false;
    for (const NodePtr &child : node->childNodes()) {
        if (!vl_enumerateSubtreeUsingBlock(child, block))
            return false;
    }
    return true;
}
