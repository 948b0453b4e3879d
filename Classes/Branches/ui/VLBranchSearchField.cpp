/*
 * Narrows the base field's text rectangle by inset, 100 pixels wide becoming 96.
 */
#include "VLBranchSearchField.h"

VLBranchSearchField::VLBranchSearchField(QWidget *parent) : VLSearchField(parent)
{}

QRect VLBranchSearchField::searchTextRectForBounds(const QRect &bounds) const
{
    return VLSearchField::searchTextRectForBounds(bounds).marginsRemoved(inset);
}
