#pragma once

#include "Views/VLListItemViewModel.h"
#include "VLDiffHeaderViewModel.h"
#include "VLDiffViewModel.h"

// The list items of a list of diffs: a file's diff model as a row (every kind in one kind of cell,
// "VLDiffViewModel"), and the header that names the file (a group row, 33 points before it is
// measured). Items are equal when their models are (text diffs of equal lines, headers of one path),
// so a list given an equal list keeps its cells and their picks. No widgets.
class VLDiffListItem : public VLListItemViewModel {
public:
    explicit VLDiffListItem(VLDiffViewModelPtr diff) : model(std::move(diff)) {}

    const VLDiffViewModelPtr &diff() const { return model; }
    std::optional<QString> cellViewIdentifier() const override { return VLDiffViewModel::cellViewIdentifier(); }
    std::optional<double> underestimatedHeight() const override;
    bool isEqual(const VLListItemViewModel &other) const override;

private:
    const VLDiffViewModelPtr model;
};

class VLDiffHeaderListItem : public VLListItemViewModel {
public:
    explicit VLDiffHeaderListItem(VLDiffHeaderViewModelPtr header) : model(std::move(header)) {}

    const VLDiffHeaderViewModelPtr &header() const { return model; }
    std::optional<QString> cellViewIdentifier() const override { return QStringLiteral("VLDiffHeaderViewModel"); }
    std::optional<bool> isGroupItem() const override { return VLDiffHeaderViewModel::isGroupItem(); }
    std::optional<double> underestimatedHeight() const override
    {
        return VLDiffHeaderViewModel::underestimatedHeight();
    }
    bool isEqual(const VLListItemViewModel &other) const override;

private:
    const VLDiffHeaderViewModelPtr model;
};
