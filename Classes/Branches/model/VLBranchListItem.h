#pragma once

#include "ViewModel.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

class VLBranchListItem;
using VLBranchListItemPtr = std::shared_ptr<VLBranchListItem>;

// One row of the branch chooser's list: a branch, or the single placeholder row that stands in for
// the list while it loads or when nothing is listed. Rows compare by what they show, not by
// identity, so that an unchanged list does not reload the table.
class VLBranchListItem : public rx::ViewModel {
public:
    virtual bool isEqual(const VLBranchListItem &other) const = 0;
};

// The chooser's sections: a section key mapped to its rows. A key is present only when its rows are
// not empty.
using VLBranchSections = QMap<QString, QList<VLBranchListItemPtr>>;

// Whether two rows (either may be null) are equal by isEqual.
bool vl_branchListItemsEqual(const VLBranchListItemPtr &a, const VLBranchListItemPtr &b);
// Whether two section maps hold the same keys with rows equal one by one.
bool vl_branchSectionsEqual(const VLBranchSections &a, const VLBranchSections &b);
