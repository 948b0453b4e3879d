/*
 * Draws one row of the repository list from the roles its item model supplies. A group row is only
 * a caption and returns early; an entry is painted from back to front and left to right, with each
 * part taking its width from what the earlier ones left. The size hint reads the same group role,
 * so a row's height and its look agree.
 */
#include "VLRepositoryListCellDelegate.h"

#include "Style/VLColorCatalog.h"
#include "Style/VLImage.h"
#include "RepositoryList/VLRepositoryListOutlineModel.h"

#include <QPainter>

void VLRepositoryListCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    // The view uses one painter for many rows, so each way out of this method, including the early
    // return for groups, must restore it.
    painter->save();
    const QRect bounds = option.rect;
    QFont font = option.font;
    if (index.data(VLRepositoryListOutlineModel::GroupRole).toBool()) {
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(QColor(vl_groupRowTextColor()));
        painter->drawText(bounds.adjusted(10, 0, -8, -2), Qt::AlignLeft | Qt::AlignBottom,
                          index.data(Qt::DisplayRole).toString().toUpper());
        painter->restore();
        return;
    }

    const bool selected = option.state & QStyle::State_Selected;
    // Selection wins over the keyboard highlight when a row has both.
    if (selected)
        painter->fillRect(bounds, option.palette.highlight());
    else if (index.data(VLRepositoryListOutlineModel::HighlightedRole).toBool())
        painter->fillRect(bounds, QColor(vl_sourceListHighlightedBackgroundColor()));

    const QString iconName = index.data(VLRepositoryListOutlineModel::IconNameRole).toString();
    // The icon's place is computed even when there is no icon, so the texts of all entries line
    // up. In a row 26 high it has 5 pixels above and below.
    const QRect iconRect(bounds.left() + 14, bounds.top() + (bounds.height() - 16) / 2, 16, 16);
    if (!iconName.isEmpty()) {
        VLImage icon = vl_imageNamed(iconName);
        if (!icon.isNull()) {
            if (selected)
                icon = vl_imageByTintingWithColor(icon, Qt::white);
            icon.qIcon().paint(painter, iconRect);
        }
    }

    const bool busy = index.data(VLRepositoryListOutlineModel::BusyRole).toBool();
    const int busyWidth = busy ? 18 : 0;
    // QRect::right() is the last pixel inside. For a row from 0 to 199 the icon ends at 29, the
    // text starts at 36 and is 199 - 29 - 7 - 6 = 157 wide, or 139 when busy.
    QRect textRect(iconRect.right() + 7, bounds.top(), bounds.right() - iconRect.right() - 7 - 6 - busyWidth,
                   bounds.height());
    const QString owner = index.data(VLRepositoryListOutlineModel::OwnerRole).toString();
    const QString name = index.data(VLRepositoryListOutlineModel::NameRole).toString();
    painter->setFont(font);
    const QFontMetrics metrics(font);
    if (!owner.isEmpty()) {
        const QString ownerText = owner + QLatin1Char('/');
        painter->setPen(QColor(selected ? vl_sourceListRepositoryOwnerSelectedTextColor()
                                        : vl_sourceListRepositoryOwnerTextColor()));
        const QString elided = metrics.elidedText(ownerText, Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided);
        // The name starts where the drawn owner ends. A long owner can use up the whole width, so
        // the name's width is kept from going below zero.
        textRect.setLeft(textRect.left() + metrics.horizontalAdvance(elided));
    }
    painter->setPen(selected ? option.palette.highlightedText().color()
                             : QColor(vl_sourceListRepositoryNameTextColor()));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(name, Qt::ElideRight, qMax(0, textRect.width())));

    if (busy) {
        // A ring with a gap: the row's repository clones or syncs.
        painter->setRenderHint(QPainter::Antialiasing);
        QPen pen(selected ? Qt::white : QColor(vl_groupRowTextColor()), 1.6);
        painter->setPen(pen);
        // The 12 pixel ring and its 6 pixel margin fill the 18 pixels taken from the text above;
        // change them together.
        const QRectF ring(bounds.right() - 6 - 12, bounds.top() + (bounds.height() - 12) / 2.0, 12, 12);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. Starting
        // at twelve and sweeping 270 degrees leaves the upper right quarter open.
        painter->drawArc(ring, 90 * 16, 270 * 16);
    }
    painter->restore();
}

// Headers and entries differ in height, so a view using this delegate must not assume uniform item
// sizes.
QSize VLRepositoryListCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool group = index.data(VLRepositoryListOutlineModel::GroupRole).toBool();
    return QSize(option.rect.width(), group ? groupRowHeight : repositoryRowHeight);
}
