#pragma once

#include <QList>

#include <memory>

// A model that an outline view shows as one node of a tree: its child nodes, and whether it can
// ever have any (a leaf shows no disclosure triangle). No widgets.
class VLTreeNodeViewModel {
public:
    virtual ~VLTreeNodeViewModel() = default;

    virtual QList<std::shared_ptr<VLTreeNodeViewModel>> children() const = 0;
    virtual bool isLeaf() const = 0;
};

using VLTreeNodeViewModelPtr = std::shared_ptr<VLTreeNodeViewModel>;
