#pragma once

#include "VLUpdate.h"
#include "Views/VLListItemViewModel.h"

#include <QList>

// The rows of the release-notes list: a 30-high group row per release, followed by one 40-high row
// per note line. No widgets.
class VLUpdateSectionItem : public VLListItemViewModel {
public:
    explicit VLUpdateSectionItem(VLUpdatePtr update) : release(std::move(update)) {}
    const VLUpdatePtr &update() const { return release; }
    // "%1 (%2)": the release's name and version.
    QString versionTitle() const { return QStringLiteral("%1 (%2)").arg(release->releaseName(), release->version()); }

    static constexpr double height = 30;
    std::optional<QString> cellViewIdentifier() const override { return QStringLiteral("VLUpdateSectionHeaderView"); }
    std::optional<bool> isGroupItem() const override { return true; }
    std::optional<double> underestimatedHeight() const override { return height; }

private:
    VLUpdatePtr release;
};

class VLUpdateDescriptionItem : public VLListItemViewModel {
public:
    explicit VLUpdateDescriptionItem(VLUpdateItem item) : line(std::move(item)) {}
    const VLUpdateItem &item() const { return line; }

    static constexpr double height = 40;
    std::optional<QString> cellViewIdentifier() const override { return QStringLiteral("VLUpdateDescriptionItemView"); }
    std::optional<double> underestimatedHeight() const override { return height; }

private:
    VLUpdateItem line;
};

// Every release's row followed by its lines' rows, in the order given.
inline QList<VLListItemPtr> vl_updateListItems(const QList<VLUpdatePtr> &updates)
{
    QList<VLListItemPtr> items;
    for (const VLUpdatePtr &update : updates) {
        if (!update)
            continue;
        items.append(std::make_shared<VLUpdateSectionItem>(update));
        for (const VLUpdateItem &line : update->updateItems())
            items.append(std::make_shared<VLUpdateDescriptionItem>(line));
    }
    return items;
}
