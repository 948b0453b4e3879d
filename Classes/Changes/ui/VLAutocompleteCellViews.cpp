/*
 * Paints the rows of the autocomplete list with one delegate each for users, issues and emoji, and
 * picks the delegate from a class name. Each paint reads the completion text and a typed object
 * from the model index, draws the background first and then lays its parts out from the left edge
 * of the row. The object may be missing, in which case the text is still drawn and the rest stays
 * blank. Only the user delegate keeps state: a cache of avatar models that load images and ask for
 * a repaint.
 */
#include "VLAutocompleteCellViews.h"

#include "APIUser.h"
#include "Accounts/VLAvatarViewModel.h"
#include "Accounts/VLUsersController.h"
#include "Changes/VLIssueAutocompleteDataSource.h"
#include "Style/VLColorCatalog.h"
#include "VLAutocompletePopoverViewController.h"
#include "Views/VLPopover.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

// In pixels, like the other distances here; the row heights in the sizeHint methods leave room for
// it.
constexpr int margin = 6;

bool isSelected(const QStyleOptionViewItem &option)
{
    return option.state.testFlag(QStyle::State_Selected);
}

// The row's background: the selection gradient when selected, else the list's white.
void drawRowBackground(QPainter *painter, const QStyleOptionViewItem &option)
{
    if (isSelected(option))
        VLAutocompletePopoverTableRowView::drawSelection(painter, option.rect);
    else
        painter->fillRect(option.rect, Qt::white);
}

QColor selectedTextColor()
{
    return Qt::white;
}

QColor disabledTextColor()
{
    // Read at each paint, so the colour follows a change of the application's palette.
    return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
}

QString itemText(const QModelIndex &index)
{
    return index.data(VLAutocompleteCompletionsModel::AutocompleteStringRole).toString();
}

QVariant representedObject(const QModelIndex &index)
{
    return index.data(VLAutocompleteCompletionsModel::RepresentedObjectRole);
}

QFont fontOfSize(const QFont &base, int pixels, bool bold = false)
{
    QFont font = base;
    // Pixel sizes, unlike point sizes, do not grow with the screen's font resolution, so the text
    // keeps fitting the fixed row heights.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace

// ---- Users

VLAutocompleteUserTableCellView::~VLAutocompleteUserTableCellView() = default;

// Called from paint, so it must return at once: it hands out whatever image the model has now.
// Keeping one model per URL means that repaints reuse it instead of starting another load.
QImage VLAutocompleteUserTableCellView::avatarFor(const QUrl &url, QWidget *view) const
{
    auto found = avatars.find(url);
    if (found == avatars.end()) {
        // Shows the default avatar until the image has loaded; then the list is drawn again.
        auto model = std::make_shared<VLAvatarViewModel>(url);
        // The list can be closed before the image arrives, so the viewport is held by a QPointer,
        // which turns null when the widget is destroyed. A null view is accepted and just gets no
        // repaint.
        const QPointer<QWidget> viewport = view;
        model->image().changes().takeUntil(model->deallocated()).subscribeNext([viewport](const QImage &) {
            if (viewport)
                viewport->update();
        });
        found = avatars.insert(url, model);
    }
    return (*found)->image().get();
}

void VLAutocompleteUserTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    // The font, pen, clip and render hints set below would otherwise carry over into whatever is
    // painted next with the same painter.
    painter->save();
    drawRowBackground(painter, option);
    const APIUserPtr user = representedObject(index).value<APIUserPtr>();
    const QRect rect = option.rect;
    // In a row 40 high the avatar is 40 - 12 = 28 pixels square, 6 from the top and left.
    const int avatarSide = rect.height() - 2 * margin;
    const QRect avatarRect(rect.left() + margin, rect.top() + margin, avatarSide, avatarSide);
    if (user) {
        // The option's widget is const, but scheduling an update needs a mutable one. An item view
        // draws on its viewport, so that is the widget to update, not the view.
        auto *view = qobject_cast<QAbstractItemView *>(const_cast<QWidget *>(option.widget));
        const QImage avatar = avatarFor(user->avatarURL(), view ? view->viewport() : nullptr);
        if (!avatar.isNull()) {
            QPainterPath clip;
            clip.addRoundedRect(avatarRect, 3, 3);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->setClipPath(clip);
            painter->drawImage(avatarRect, avatar);
            // Without this, the names to the right of the avatar would be clipped away.
            painter->setClipping(false);
        }
    }
    const bool selected = isSelected(option);
    // QRect::right() is left + width - 1. For a 250 by 40 row at 0,0 the avatar ends at 33, so the
    // text starts at 41 and is 249 - 33 - 12 = 204 wide. Its 34 pixels of height split into a
    // title at 3 to 19 and a subtitle starting at 20.
    const QRect textRect(avatarRect.right() + margin + 2, rect.top() + 3,
                         rect.right() - avatarRect.right() - 2 * margin, rect.height() - 6);
    const QRect titleRect(textRect.left(), textRect.top(), textRect.width(), textRect.height() / 2);
    const QRect subtitleRect(textRect.left(), titleRect.bottom() + 1, textRect.width(), textRect.height() / 2);
    painter->setFont(fontOfSize(option.font, 13, true));
    painter->setPen(selected ? selectedTextColor() : QColor(Qt::black));
    const QString login = user ? user->login() : itemText(index);
    // The text is shortened with the painter's own metrics, so the font must be set before this.
    painter->drawText(titleRect, int(Qt::AlignLeft | Qt::AlignVCenter),
                      painter->fontMetrics().elidedText(login, Qt::ElideRight, titleRect.width()));
    painter->setFont(fontOfSize(option.font, 11));
    painter->setPen(selected ? vl_selectedCellSubtitleTextColor().toQColor() : disabledTextColor());
    painter->drawText(
        subtitleRect, int(Qt::AlignLeft | Qt::AlignVCenter),
        painter->fontMetrics().elidedText(user ? user->name() : QString(), Qt::ElideRight, subtitleRect.width()));
    painter->restore();
}

QSize VLAutocompleteUserTableCellView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(250, 40);
}

// ---- Issues

void VLAutocompleteIssueCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    painter->save();
    drawRowBackground(painter, option);
    const bool selected = isSelected(option);
    const VLCachedIssuePtr issue = representedObject(index).value<VLCachedIssuePtr>();
    const QRect rect = option.rect.adjusted(margin + 2, 0, -margin, 0);
    painter->setFont(fontOfSize(option.font, 12));
    const QString number = itemText(index);
    // At least 44 pixels, so titles line up behind short numbers: 30 pixels of text gives max(44,
    // 36) = 44. Text of 50 pixels widens the column to 56, so the number is never cut.
    const int numberWidth = std::max(44, painter->fontMetrics().horizontalAdvance(number) + margin);
    painter->setPen(selected ? selectedTextColor() : disabledTextColor());
    painter->drawText(QRect(rect.left(), rect.top(), numberWidth, rect.height()), int(Qt::AlignLeft | Qt::AlignVCenter),
                      number);
    const QRect titleRect(rect.left() + numberWidth, rect.top(), rect.width() - numberWidth, rect.height());
    painter->setPen(selected ? selectedTextColor() : QColor(Qt::black));
    painter->drawText(
        titleRect, int(Qt::AlignLeft | Qt::AlignVCenter),
        painter->fontMetrics().elidedText(issue ? issue->title() : QString(), Qt::ElideRight, titleRect.width()));
    painter->restore();
}

QSize VLAutocompleteIssueCellView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(320, 26);
}

// ---- Emoji

void VLAutocompleteEmojiCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    painter->save();
    drawRowBackground(painter, option);
    const QRect rect = option.rect;
    // A 26 pixel row gives a 20 pixel picture with 3 above and below.
    const int side = rect.height() - 6;
    const QRect pictureRect(rect.left() + margin + 2, rect.top() + 3, side, side);
    const QImage picture = representedObject(index).value<QImage>();
    // The space is reserved even without a picture, so the names stay aligned from row to row.
    if (!picture.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(pictureRect, picture);
    }
    painter->setFont(fontOfSize(option.font, 12));
    painter->setPen(isSelected(option) ? selectedTextColor() : QColor(Qt::black));
    const QRect textRect(pictureRect.right() + margin + 2, rect.top(), rect.right() - pictureRect.right() - 2 * margin,
                         rect.height());
    painter->drawText(textRect, int(Qt::AlignLeft | Qt::AlignVCenter),
                      painter->fontMetrics().elidedText(itemText(index), Qt::ElideRight, textRect.width()));
    painter->restore();
}

QSize VLAutocompleteEmojiCellView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(220, 26);
}

// The names must match exactly, including case. The caller owns the delegate, and must expect null
// for any other name.
std::unique_ptr<QStyledItemDelegate> vl_makeAutocompleteCellView(const QString &cellViewClass)
{
    if (cellViewClass == QLatin1String("VLAutocompleteUserTableCellView"))
        return std::make_unique<VLAutocompleteUserTableCellView>();
    if (cellViewClass == QLatin1String("VLAutocompleteIssueCellView"))
        return std::make_unique<VLAutocompleteIssueCellView>();
    if (cellViewClass == QLatin1String("VLAutocompleteEmojiCellView"))
        return std::make_unique<VLAutocompleteEmojiCellView>();
    return nullptr;
}
