#pragma once

#include "Views/VLTableCellView.h"
#include "VLDiffView.h"
#include "Diff/VLTextDiffLinePicker.h"

#include <functional>

#include <QPointer>

// The list cell of one diff row: it makes the diff view for its item's model (with the line picker
// its list gives for the model, so lines can be picked in the changes pane), lets it fill the cell and reports
// the diff view's height as its own. A model equal to the current one keeps the diff view (and its
// gutter's picks and hover); a new model replaces it; no model (the cell put aside for reuse)
// removes it. Until the diff view reports, the cell reports nothing (-1). Main thread only.
class VLDiffCellView : public VLTableCellView {
    Q_OBJECT
public:
    explicit VLDiffCellView(QWidget *parent = nullptr);
    ~VLDiffCellView() override;

    // Which model keeps the picks of a diff's lines; none (the default) shows read-only diffs.
    using LinePickerForDiff = std::function<VLTextDiffLinePickerPtr(const VLDiffViewModelPtr &diff)>;
    void setLinePickerForDiff(LinePickerForDiff pickerForDiff) { linePickerForDiff = std::move(pickerForDiff); }

    VLDiffView *diffView() const { return view; }
    // Replaces the diff view: the old one goes, the new one fills the cell.
    void setDiffView(VLDiffView *diffView);

protected:
    double measuredHeight() const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showModel(const VLListItemPtr &item);

    LinePickerForDiff linePickerForDiff;
    QPointer<VLDiffView> view;
    VLListItemPtr shownItem;
    double reportedHeight = -1;
    rx::Disposable heights;
};
