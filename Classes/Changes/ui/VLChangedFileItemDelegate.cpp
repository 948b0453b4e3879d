/*
 * Draws the three columns of the changed-file table by hand and turns a click in the check box
 * column into a selection change. Painting first fills the highlight of a selected row, then
 * branches on the column, reading inclusion, status and diffstat from the table model by row and
 * the name through the index. A toggle writes nothing to the table itself: it executes the file's
 * selection command. The same toggle method serves mouse clicks and the accessible cells' toggle
 * action.
 */
#include "VLChangedFileItemDelegate.h"

#include "Diff/VLGraphicalDiffstatColors.h"
#include "GitEngine/VLGitStatusItem.h"
#include "Style/VLColorCatalog.h"
#include "VLChangedFileTableModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

VLChangedFileItemDelegate::VLChangedFileItemDelegate(VLChangedFileTableModel *model, QObject *parent)
    : QStyledItemDelegate(parent), table(model)
{}

// Centres a 14 pixel box in the cell. QRect's centre rounds down to a whole pixel, and the added 1
// makes up for that: in a 30 by 28 cell at the origin the centre is (14, 13), so the box starts at
// (8, 7), leaving 8 pixels on either side and 7 above and below.
QRect VLChangedFileItemDelegate::checkBoxRect(const QRect &cell)
{
    const int size = 14;
    return QRect(cell.center().x() - size / 2 + 1, cell.center().y() - size / 2 + 1, size, size);
}

QRect VLChangedFileItemDelegate::statusMarkRect(const QRect &cell)
{
    const int size = 14;
    return QRect(cell.left() + 4, cell.center().y() - size / 2 + 1, size, size);
}

// Unchanged has no colour of its own and leaves the switch, giving an invalid QColor, as would a
// value outside the enumeration. The mark drawing returns before asking for the colour of an
// unchanged file.
QColor VLChangedFileItemDelegate::statusColor(VLGitFileStatus status)
{
    switch (status) {
    case VLGitFileStatus::Unchanged:
        break;
    case VLGitFileStatus::Changed:
        return vl_changedFileModifiedStatusColor();
    case VLGitFileStatus::New:
        return vl_diffstatAdditionColumnColorOnLightBackground();
    case VLGitFileStatus::Deleted:
        return vl_diffstatDeletionColumnColorOnLightBackground();
    case VLGitFileStatus::Renamed:
        return vl_changedFileRenamedStatusColor();
    case VLGitFileStatus::Conflicted:
        return vl_diffstatConflictColumnColorOnLightBackground();
    }
    return QColor();
}

void VLChangedFileItemDelegate::drawStatusMark(QPainter &painter, const QRect &rect, VLGitFileStatus status)
{
    if (status == VLGitFileStatus::Unchanged)
        return;
    // Pen, brush and antialiasing are changed below, so the painter's state is saved here and
    // restored at the end; the name is drawn with the same painter straight afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(statusColor(status));
    painter.drawRoundedRect(QRectF(rect), 3, 3);
    const QColor sign =
        status == VLGitFileStatus::Conflicted ? QColor(vl_textColor()) : QColor(vl_changedFileStatusSymbolColor());
    painter.setPen(QPen(sign, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // The floating-point rectangle gives the exact middle, where QRect's own centre would round to
    // a whole pixel and push the signs off centre. The arms reach 3.5 to each side, so a plus
    // spans 7 of the mark's 14 pixels.
    const QPointF centre = QRectF(rect).center();
    const qreal arm = 3.5;
    switch (status) {
    case VLGitFileStatus::New:
        painter.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
        painter.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
        break;
    case VLGitFileStatus::Deleted:
        painter.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
        break;
    case VLGitFileStatus::Changed:
        painter.setPen(Qt::NoPen);
        painter.setBrush(sign);
        painter.drawEllipse(centre, 2.5, 2.5);
        break;
    case VLGitFileStatus::Renamed:
        painter.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
        painter.drawPolyline(QPolygonF{centre + QPointF(0.5, -3), centre + QPointF(arm, 0), centre + QPointF(0.5, 3)});
        break;
    case VLGitFileStatus::Conflicted:
        painter.drawLine(centre - QPointF(0, 4), centre + QPointF(0, 0.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(sign);
        painter.drawEllipse(centre + QPointF(0, 3.5), 1.2, 1.2);
        break;
    case VLGitFileStatus::Unchanged:
        break;
    }
    painter.restore();
}

void VLChangedFileItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    // The view's own focus counts as well as the cell's, because Qt sets the cell flag on the
    // current cell alone. Without it the cells of one selected row could be painted in different
    // highlight colours.
    const bool focused = option.state & QStyle::State_HasFocus || (option.widget && option.widget->hasFocus());
    const QPalette &palette = option.palette;
    if (selected)
        painter->fillRect(option.rect,
                          palette.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    const int row = index.row();
    switch (index.column()) {
    case VLChangedFileTableModel::CheckBoxColumn: {
        QStyleOptionButton box;
        box.rect = checkBoxRect(option.rect);
        box.state = QStyle::State_Enabled;
        switch (table->selectionStateForRow(row)) {
        case VLSelectionStateAll:
            box.state |= QStyle::State_On;
            break;
        case VLSelectionStateSome:
            // NoChange is the state by which Qt styles draw a partly checked box.
            box.state |= QStyle::State_NoChange;
            break;
        case VLSelectionStateNone:
            box.state |= QStyle::State_Off;
            break;
        }
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
        break;
    }
    case VLChangedFileTableModel::NameColumn: {
        const QRect mark = statusMarkRect(option.rect);
        drawStatusMark(*painter, mark, table->statusForRow(row));
        const QString name = index.data(Qt::DisplayRole).toString();
        painter->setPen(palette.color(selected && focused ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        // The mark's last pixel lies 17 from the cell's left edge, so the text starts at 17 + 7 =
        // 24 and stops 4 short of the right edge. Eliding uses this narrowed width, and cutting in
        // the middle keeps both the start and the end of a path readable.
        const QRect textRect = option.rect.adjusted(mark.right() - option.rect.left() + 7, 0, -4, 0);
        painter->drawText(textRect, int(Qt::AlignVCenter | Qt::AlignLeft),
                          option.fontMetrics.elidedText(name, Qt::ElideMiddle, textRect.width()));
        break;
    }
    case VLChangedFileTableModel::DiffstatColumn: {
        const VLGraphicalDiffstatViewModelPtr diffstat = table->diffstatForRow(row);
        const QSizeF size = vl_graphicalDiffstatIntrinsicSize(diffstat.get());
        const QPointF origin(option.rect.right() - size.width() - 10,
                             option.rect.center().y() - size.height() / 2 + 0.5);
        vl_drawGraphicalDiffstat(*painter, origin, diffstat.get(),
                                 vl_graphicalDiffstatColors(selected && focused ? 1 : 0));
        break;
    }
    default:
        break;
    }
}

void VLChangedFileItemDelegate::toggleRow(int row) const
{
    // A row without a file is ignored, so callers may pass a row that has just disappeared.
    const VLWorkingDirectoryFileViewModelPtr file = table->changedFileForIndex(row);
    if (!file)
        return;
    const bool include = table->selectionStateForRow(row) != VLSelectionStateAll;
    file->selectionCommand().execute(VLFileSelectionChange(file, VLSelection::selectionWithSelected(include)));
}

bool VLChangedFileItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                            const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (index.column() == VLChangedFileTableModel::CheckBoxColumn && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The toggle happens on release, and the whole cell is the target, not just the drawn box.
        // Letting go outside the cell leaves the file as it was. Returning true marks the event as
        // handled, so the base delegate does not see it.
        if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint())) {
            toggleRow(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
