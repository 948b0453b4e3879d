/*
 * Shows one note line as a coloured badge with text beside it. The constructor builds the widgets
 * and subscribes to the cell's object value; an arriving description item goes through
 * setItemDescription() and setType(), which store the value and refresh the widgets.
 */
#include "VLUpdateDescriptionItemCellView.h"

#include "Localized.h"
#include "Style/VLReleaseNotesStyle.h"
#include "Updates/VLUpdateListItems.h"
#include "Views/VLLabel.h"
#include "Views/VLOpaqueView.h"

#include <QHBoxLayout>
#include <QPointer>

namespace {
// The fixed width makes the texts of all rows start at the same x: 12 of margin, 68 of badge and
// 10 of spacing give 90.
constexpr int badgeWidth = 68;
constexpr int badgeHeight = 18;
}  // namespace

VLUpdateDescriptionItemCellView::VLUpdateDescriptionItemCellView(QWidget *parent) : VLTableCellView(parent)
{
    // Has to equal the identifier that VLUpdateDescriptionItem returns and the one the list
    // controller registers this view under.
    setIdentifier(QStringLiteral("VLUpdateDescriptionItemView"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(10);
    badge = new VLOpaqueView(this);
    badge->setObjectName(QStringLiteral("typeBackgroundView"));
    badge->setCornerRadius(3.0);
    // Stays transparent until a kind arrives, which matches the initial kind of -1.
    badge->setBackgroundColor(Qt::transparent);
    badge->setFixedSize(badgeWidth, badgeHeight);
    auto *badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    typeField = new VLLabel(badge);
    typeField->setObjectName(QStringLiteral("typeTextField"));
    typeField->setTextFormat(Qt::PlainText);
    typeField->setLabelFont(vl_updateItemBadgeFont());
    typeField->setTextColor(Qt::white);
    typeField->setTextAlignment(Qt::AlignCenter);
    badgeLayout->addWidget(typeField);
    descriptionField = new VLLabel(this);
    descriptionField->setObjectName(QStringLiteral("descriptionTextField"));
    // The line is the feed's text.
    descriptionField->setTextFormat(Qt::PlainText);
    descriptionField->setLabelFont(vl_updateItemDescriptionFont());
    layout->addWidget(badge, 0, Qt::AlignVCenter);
    layout->addWidget(descriptionField, 1);

    const QPointer<VLUpdateDescriptionItemCellView> guarded = this;
    // The cast gives null for an empty value or another kind of item, and the cell then keeps what
    // it last showed.
    bindings.add(objectValue().values().subscribeNext([guarded](const VLListItemPtr &item) {
        const auto line = std::dynamic_pointer_cast<VLUpdateDescriptionItem>(item);
        if (!guarded || !line)
            return;
        guarded->setItemDescription(line->item().description());
        guarded->setType(line->item().type());
    }));
}

VLUpdateDescriptionItemCellView::~VLUpdateDescriptionItemCellView()
{
    // Ends the subscription before the members its handler writes to are destroyed.
    bindings.dispose();
}

std::optional<QString> VLUpdateDescriptionItemCellView::typeString() const
{
    // The kind is a plain number from the release record, so values outside 0 to 3 have to be
    // expected. A 7 gives no word here, and setType() then shows an empty label.
    switch (itemType) {
    case 0:
        return vl::localized("Fixed");
    case 1:
        return vl::localized("Improved");
    case 2:
        return vl::localized("Added");
    case 3:
        return vl::localized("Removed");
    default:
        return std::nullopt;
    }
}

std::optional<QColor> VLUpdateDescriptionItemCellView::typeBackgroundColor() const
{
    if (const auto color = vl_updateItemBadgeColor(itemType))
        return color->toQColor();
    return std::nullopt;
}

void VLUpdateDescriptionItemCellView::setType(std::int64_t type)
{
    // Stored first, because typeString() and typeBackgroundColor() both read the member. Setting
    // the fallbacks explicitly also clears the word and colour of a previous kind.
    itemType = type;
    typeField->setText(typeString().value_or(QString()));
    badge->setBackgroundColor(typeBackgroundColor().value_or(QColor(Qt::transparent)));
    badge->update();
}

void VLUpdateDescriptionItemCellView::setItemDescription(const QString &itemDescription)
{
    description = itemDescription;
    descriptionField->setText(description);
}

double VLUpdateDescriptionItemCellView::measuredHeight() const
{
    // The same constant serves as the item's estimated height, so estimate and measurement agree.
    // A long text does not make the row taller.
    return VLUpdateDescriptionItem::height;
}
