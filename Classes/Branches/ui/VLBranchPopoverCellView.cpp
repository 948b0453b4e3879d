/*
 * Draws one branch row as a name with either a date or a check mark beside it. The labels are
 * bound once, in the constructor, to the current row object, and switchMap moves them to the new
 * row's values when a cell is reused. The view also tells the row when it is shown:
 * setObjectValue, the show and hide events and the destructor each call setActive. Colours follow
 * the background style and are applied apart from the bindings.
 */
#include "VLBranchPopoverCellView.h"

#include "Bindings.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLImage.h"

#include <QHBoxLayout>
#include <QLabel>

#include <map>
#include <utility>

namespace {

// The check mark is a template image drawn in the colour of the text beside it. Rendering and
// tinting it costs more than the rest of a cell, and a chooser makes a dozen cells as it opens, so
// each colour is drawn once (per screen scale) and shared. Main thread only.
QPixmap checkmarkPixmap(const QColor &color, qreal scale)
{
    // Never destroyed: a pixmap may not outlive the application object, which goes first.
    static auto *const drawn = new std::map<std::pair<QRgb, qreal>, QPixmap>;
    // The scale is part of the key because the same colour needs a different pixmap on a screen of
    // another density.
    const auto key = std::make_pair(color.rgba(), scale);
    auto found = drawn->find(key);
    if (found == drawn->end()) {
        const VLImage image =
            vl_imageByTintingWithColor(vl_imageNamed(QStringLiteral("<VLBranchCell> checked-out")), color);
        found = drawn
                    ->emplace(key,
                              image.pixmap(
                                  QSize(VLBranchPopoverCellView::checkmarkSide, VLBranchPopoverCellView::checkmarkSide),
                                  scale))
                    .first;
    }
    return found->second;
}

}  // namespace

VLBranchPopoverCellView::VLBranchPopoverCellView(QWidget *parent) : QWidget(parent)
{
    name = new QLabel(this);
    // Plain text keeps QLabel from reading a branch name that looks like markup as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setMinimumWidth(0);
    // The Ignored policy and zero minimum width keep a long name from widening the cell; with the
    // layout's stretch of 1 it gets the space the other labels leave.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    date = new QLabel(this);
    date->setTextFormat(Qt::PlainText);
    QFont small = date->font();
    // One point smaller than the default, but at least 1, since setPointSizeF needs a positive
    // size: 13 becomes 12.
    small.setPointSizeF(std::max(1.0, small.pointSizeF() - 1));
    date->setFont(small);
    checkmark = new QLabel(this);
    checkmark->setFixedSize(checkmarkSide, checkmarkSide);
    checkmark->setAccessibleName(tr("Checked out"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 10, 0);
    layout->setSpacing(8);
    layout->addWidget(name, 1);
    layout->addWidget(date, 0, Qt::AlignVCenter | Qt::AlignRight);
    layout->addWidget(checkmark, 0, Qt::AlignVCenter | Qt::AlignRight);
    // This must follow the creation of all three labels. It also gives the check mark its first
    // pixmap, as setBackgroundStyle returns early for an unchanged style.
    applyTextColours();

    // The checked-out branch shows the check mark and no date.
    const rx::Signal<VLBranchViewModelPtr> rows = objectValueProperty.values();
    // Without a row the value is false, so the check mark is hidden and the date label, by then
    // empty, is the one shown.
    const rx::Signal<bool> checkedOut = rows.switchMap([](const VLBranchViewModelPtr &row) {
        return row ? row->currentBranch().values() : rx::Signal<bool>::just(false);
    });
    rx::bind(checkedOut, date, &QWidget::setHidden);
    rx::bind(checkedOut.negate(), checkmark, &QWidget::setHidden);
    rx::bind(rows.switchMap([](const VLBranchViewModelPtr &row) {
        return row ? row->nameValues().values() : rx::Signal<QString>::just(QString());
    }),
             this, [this](const QString &text) {
                 name->setText(text);
                 setAccessibleName(text);
             });
    // A null date from a row is filtered out and leaves the label's text alone, while a missing
    // row sends a null string that clears it.
    rx::bind(rows.switchMap([](const VLBranchViewModelPtr &row) {
        return row ? row->dateString().values().filter([](const QString &text) { return !text.isNull(); })
                   : rx::Signal<QString>::just(QString());
    }),
             date, &QLabel::setText);
}

VLBranchPopoverCellView::~VLBranchPopoverCellView()
{
    // A hide event during QWidget's own destructor would no longer reach this class's override, so
    // the row is deactivated here.
    if (const VLBranchViewModelPtr row = objectValue())
        row->setActive(false);
}

void VLBranchPopoverCellView::setObjectValue(const VLBranchViewModelPtr &row)
{
    const VLBranchViewModelPtr previous = objectValue();
    // Setting the same row again must not switch it off and on.
    if (previous == row)
        return;
    // Only a visible cell changes the active state. A hidden cell just stores the row, and
    // showEvent activates it later. The old row is switched off before the property changes, so
    // the two are not both active through this cell.
    if (previous && isVisible())
        previous->setActive(false);
    objectValueProperty.set(row);
    if (row && isVisible())
        row->setActive(true);
}

void VLBranchPopoverCellView::setBackgroundStyle(BackgroundStyle backgroundStyle)
{
    if (style == backgroundStyle)
        return;
    style = backgroundStyle;
    applyTextColours();
}

void VLBranchPopoverCellView::applyTextColours()
{
    const bool selected = style == BackgroundStyle::Dark;
    QPalette nameColours = name->palette();
    nameColours.setColor(QPalette::WindowText, selected ? QColor(Qt::white) : QColor(vl_textColor()));
    name->setPalette(nameColours);
    QPalette dateColours = date->palette();
    dateColours.setColor(QPalette::WindowText,
                         selected ? QColor(vl_branchPopoverSelectedDateTextColor())
                                  : QColor(vl_branchPopoverDefaultDateTextColor()));
    date->setPalette(dateColours);
    // The mark takes the same colour as the name, so it is fetched again with each style change;
    // the cache makes this a lookup after the first use.
    checkmark->setPixmap(checkmarkPixmap(selected ? QColor(Qt::white) : QColor(vl_textColor()), devicePixelRatioF()));
}

void VLBranchPopoverCellView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (const VLBranchViewModelPtr row = objectValue())
        row->setActive(true);
}

void VLBranchPopoverCellView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Pairs with showEvent: the row stays assigned while hidden and becomes active again when the
    // cell is next shown.
    if (const VLBranchViewModelPtr row = objectValue())
        row->setActive(false);
}
