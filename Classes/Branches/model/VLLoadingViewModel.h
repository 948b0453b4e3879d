#pragma once

#include "VLBranchListItem.h"

// The placeholder row of a branch list whose branches have not arrived yet.
class VLLoadingViewModel : public VLBranchListItem {
public:
    bool isEqual(const VLBranchListItem &other) const override
    {
        return dynamic_cast<const VLLoadingViewModel *>(&other) != nullptr;
    }
};
