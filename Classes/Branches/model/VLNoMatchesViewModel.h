#pragma once

#include "VLBranchListItem.h"

// The placeholder row of a branch list whose filter matches no branch.
class VLNoMatchesViewModel : public VLBranchListItem {
public:
    bool isEqual(const VLBranchListItem &other) const override
    {
        return dynamic_cast<const VLNoMatchesViewModel *>(&other) != nullptr;
    }
};
