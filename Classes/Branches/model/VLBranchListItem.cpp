/*
 * Compares rows and whole section maps by content; the map comparison relies on the row comparison
 * for each pair.
 */
#include "VLBranchListItem.h"

bool vl_branchListItemsEqual(const VLBranchListItemPtr &a, const VLBranchListItemPtr &b)
{
    // Two nulls are equal here; a single null fails below.
    if (a == b)
        return true;
    return a && b && a->isEqual(*b);
}

bool vl_branchSectionsEqual(const VLBranchSections &a, const VLBranchSections &b)
{
    if (a.size() != b.size())
        return false;
    // QMap iterates in key order, so both maps can be walked in step.
    for (auto section = a.constBegin(), other = b.constBegin(); section != a.constEnd(); ++section, ++other) {
        if (section.key() != other.key() || section->size() != other->size())
            return false;
        for (qsizetype i = 0; i < section->size(); ++i) {
            if (!vl_branchListItemsEqual(section->at(i), other->at(i)))
                return false;
        }
    }
    return true;
}
