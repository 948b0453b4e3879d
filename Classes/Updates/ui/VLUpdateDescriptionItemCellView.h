#pragma once

#include "Views/VLTableCellView.h"

#include <QColor>

#include <cstdint>
#include <optional>

class VLLabel;
class VLOpaqueView;

// One line of a release's notes: a coloured badge with the line's kind ("Fixed", "Improved",
// "Added", "Removed") and the line's text beside it. A kind outside those four leaves the badge
// empty and uncoloured. Main thread only.
class VLUpdateDescriptionItemCellView : public VLTableCellView {
    Q_OBJECT
public:
    explicit VLUpdateDescriptionItemCellView(QWidget *parent = nullptr);
    ~VLUpdateDescriptionItemCellView() override;

    std::int64_t type() const { return itemType; }
    void setType(std::int64_t type);
    QString itemDescription() const { return description; }
    void setItemDescription(const QString &itemDescription);

    // The kind's word (localized), or none.
    std::optional<QString> typeString() const;
    std::optional<QColor> typeBackgroundColor() const;

    VLLabel *descriptionTextField() const { return descriptionField; }
    VLLabel *typeTextField() const { return typeField; }
    VLOpaqueView *typeBackgroundView() const { return badge; }

protected:
    double measuredHeight() const override;

private:
    VLLabel *descriptionField = nullptr;
    VLLabel *typeField = nullptr;
    VLOpaqueView *badge = nullptr;
    std::int64_t itemType = -1;
    QString description;
    rx::CompoundDisposable bindings;
};
