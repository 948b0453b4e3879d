/*
 * Ties the highlight flag to the row's selected and emphasized state, setting all three together
 * from construction on.
 */
#include "VLHighlightingOutlineRowView.h"

VLHighlightingOutlineRowView::VLHighlightingOutlineRowView(QObject *parent) : VLRowView(parent)
{
    setHighlighted(false);
}

void VLHighlightingOutlineRowView::setHighlighted(bool isHighlighted)
{
    highlighted = isHighlighted;
    setSelected(isHighlighted);
    setEmphasized(!isHighlighted);
}
