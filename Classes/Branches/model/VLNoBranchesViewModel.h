#pragma once

#include "VLBranchListItem.h"

// The placeholder row of a branch list with nothing to list (no filter typed).
class VLNoBranchesViewModel : public VLBranchListItem {
public:
    bool isEqual(const VLBranchListItem &other) const override
    {
        return dynamic_cast<const VLNoBranchesViewModel *>(&other) != nullptr;
    }
};
