/*
 * Puts the completion interface on a multi-line text view by forwarding each call to one
 * VLAutocompleteFieldEditor. The view holds no completion state of its own: providers, tokens and
 * the popover are reached through that editor. It is made in the constructor, unlike the one-line
 * field's, which waits for the first focus, so providers can be added at once.
 */
#include "VLAutocompleteTextView.h"

#include "VLAutocompleteFieldEditor.h"

VLAutocompleteTextView::VLAutocompleteTextView(QWidget *parent)
    : VLTextView(parent), editor(new VLAutocompleteFieldEditor(this))
{}

VLAutocompleteTextView::~VLAutocompleteTextView() = default;

void VLAutocompleteTextView::addAutocompleteDataSource(const VLAutocompleteDataSourcePtr &dataSource)
{
    editor->addAutocompleteDataSource(dataSource);
}

VLPopover *VLAutocompleteTextView::popover() const
{
    return editor->popover();
}

std::optional<VLAutocompleteTextToken> VLAutocompleteTextView::currentPopoverToken() const
{
    return editor->currentPopoverToken();
}

std::vector<VLAutocompleteTextToken> VLAutocompleteTextView::tokenize() const
{
    return editor->tokenize();
}

std::optional<VLAutocompleteTextToken>
VLAutocompleteTextView::tokenForSelection(const std::vector<VLAutocompleteTextToken> &tokens) const
{
    return editor->tokenForSelection(tokens);
}

void VLAutocompleteTextView::showPopoverForToken(const VLAutocompleteTextToken &token)
{
    editor->showPopoverForToken(token);
}

void VLAutocompleteTextView::closeTokenPopover()
{
    editor->closeTokenPopover();
}
