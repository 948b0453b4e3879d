#include "VLDiffListItem.h"

#include "VLTextDiffViewModel.h"

std::optional<double> VLDiffListItem::underestimatedHeight() const
{
    // A null model also fails the cast, so it has no estimate, like the kinds other than text.
    if (const auto *text = dynamic_cast<const VLTextDiffViewModel *>(model.get()))
        return text->underestimatedHeight();
    return std::nullopt;
}

bool VLDiffListItem::isEqual(const VLListItemViewModel &other) const
{
    const auto *item = dynamic_cast<const VLDiffListItem *>(&other);
    // The pointer test comes first and makes two null models equal; a null model never equals a
    // real one.
    return item && (item->model == model || (item->model && model && model->isEqual(*item->model)));
}

bool VLDiffHeaderListItem::isEqual(const VLListItemViewModel &other) const
{
    const auto *item = dynamic_cast<const VLDiffHeaderListItem *>(&other);
    return item && (item->model == model || (item->model && model && model->isEqual(*item->model)));
}
