#pragma once

#include "Changes/VLAutocompleteDataSource.h"
#include "Views/VLTextView.h"

#include <optional>
#include <vector>

class VLAutocompleteFieldEditor;
class VLPopover;

// A text view that completes @user, #issue and :emoji: references: each registered provider names
// its trigger pattern; the token under the caret is completed from its provider in a popover list
// below the token (Up, Down, Return, Tab and Escape work the list while it is shown; see
// VLAutocompleteFieldEditor). The commit description and the pull-request description are such
// views. Providers stay registered for the view's life; one provider object may serve several
// views. Main thread only.
class VLAutocompleteTextView : public VLTextView {
    Q_OBJECT
public:
    explicit VLAutocompleteTextView(QWidget *parent = nullptr);
    ~VLAutocompleteTextView() override;

    void addAutocompleteDataSource(const VLAutocompleteDataSourcePtr &dataSource);
    VLAutocompleteFieldEditor *fieldEditor() const { return editor; }
    VLPopover *popover() const;
    std::optional<VLAutocompleteTextToken> currentPopoverToken() const;
    std::vector<VLAutocompleteTextToken> tokenize() const;
    std::optional<VLAutocompleteTextToken> tokenForSelection(const std::vector<VLAutocompleteTextToken> &tokens) const;
    void showPopoverForToken(const VLAutocompleteTextToken &token);
    void closeTokenPopover();

private:
    VLAutocompleteFieldEditor *editor;
};
