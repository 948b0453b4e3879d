/*
 * Paints the commit and file rows of the outline directly, without a widget per row, and turns a
 * click on a row's disclosure button into a signal. Painting and hit testing both take their
 * rectangles from layoutForRow, so the clickable area matches what was drawn. One off-screen
 * button serves all rows: layoutForRow gives it the row's count and arrow, and paintCommit renders
 * it right after, so no other row's layout may come between the two. Avatars and emoji images are
 * kept between paints.
 */
#include "VLCommitCellView.h"

#include "Accounts/VLAvatarViewModel.h"
#include "Commits/VLTextFilter.h"
#include "Style/VLColorCatalog.h"
#include "History/VLCommitListItemModel.h"
#include "History/VLCommitOutlineView.h"
#include "History/VLUnsyncedIndicator.h"
#include "Views/VLDisclosureButton.h"

#include <QAbstractItemView>
#include <cmath>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

constexpr int margin = 10;
constexpr int spacing = 6;
// Bound on the avatar models avatarFor keeps: adding the 301st drops the one added first, however
// recently it was painted.
constexpr int maximumAvatars = 300;

QFont summaryFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

QFont attributionFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

}  // namespace

// The outline is the Qt parent and deletes this delegate. The button has no parent widget, so the
// delegate owns it itself.
VLCommitCellView::VLCommitCellView(VLCommitListItemModel *model, VLCommitOutlineView *outlineView)
    : QStyledItemDelegate(outlineView), items(model), outline(outlineView),
      button(std::make_unique<VLDisclosureButton>())
{
    // Lets Qt treat the button as a widget to lay out and render without a window of its own
    // appearing.
    button->setAttribute(Qt::WA_DontShowOnScreen);
}

VLCommitCellView::~VLCommitCellView() = default;

VLCommitCellView::Layout VLCommitCellView::layoutForRow(const QRect &cell, const VLCommitViewModel &row) const
{
    // Parts that a row doesn't have keep their null rectangle, which paintCommit tests before
    // drawing and which contains no click.
    Layout layout;
    layout.avatar = QRect(cell.left() + margin, cell.top() + (cell.height() - avatarSize) / 2, avatarSize, avatarSize);
    // The last pixel still free; the parts are placed from the right edge inwards. QRect::right is
    // the last pixel inside, hence the +1 terms: in a cell 300 wide starting at 0, this is 289, a
    // 40 wide button covers 250 to 289, and the next part ends at 244.
    int right = cell.right() - margin;
    if (!row.isSynced()) {
        layout.unsyncedIndicator = QRect(right - VLUnsyncedIndicator::naturalSize + 1,
                                         cell.center().y() - VLUnsyncedIndicator::naturalSize / 2,
                                         VLUnsyncedIndicator::naturalSize, VLUnsyncedIndicator::naturalSize);
        right = layout.unsyncedIndicator.left() - spacing;
    }
    // Only commits with two or more files get a button. Its count and arrow are set before the
    // size hint is read, so the hint is that of this row, and they stay set for the rendering.
    if (row.countOfDiffs().get() >= 2) {
        button->setCountOfFiles(row.countOfDiffs().get());
        button->setShowsDisclosureArrow(arrow);
        const QSize size = button->sizeHint();
        layout.disclosureButton =
            QRect(right - size.width() + 1, cell.center().y() - size.height() / 2, size.width(), size.height());
        right = layout.disclosureButton.left() - spacing;
    }
    const int left = layout.avatar.right() + 1 + margin;
    // In a very narrow cell the space between avatar and right edge can be negative; the width
    // then becomes 0.
    layout.summary = QRect(left, cell.top() + 9, std::max(0, right - left + 1), 18);
    layout.attribution = QRect(left, cell.top() + 29, std::max(0, right - left + 1), 16);
    return layout;
}

QSize VLCommitCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool commit = index.data(VLCommitListItemModel::IsCommitRole).toBool();
    return QSize(option.rect.width(), commit ? commitRowHeight : fileRowHeight);
}

void VLCommitCellView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const VLTreeNode *node = items->nodeForIndex(index);
    if (!node)
        return;
    // Asking for the represented object makes the row if it doesn't exist yet, so a commit's row
    // is made at the latest when it is first painted. A node that isn't a commit is painted as a
    // file.
    if (const auto row = node->representedObjectAs<VLCommitViewModel>())
        paintCommit(painter, option, *row, outline->isExpanded(index));
    else
        paintFile(painter, option, index);
}

void VLCommitCellView::paintCommit(QPainter *painter, const QStyleOptionViewItem &option, const VLCommitViewModel &row,
                                   bool expanded) const
{
    // The view uses the same painter for the other rows, so the pen, font and render hints set
    // here must be undone at the end.
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const int backgroundStyle = selected ? VLUnsyncedIndicator::Dark : VLUnsyncedIndicator::Light;
    if (selected)
        painter->fillRect(option.rect, option.palette.color(QPalette::Highlight));
    else
        painter->fillRect(option.rect, option.palette.color(QPalette::Base));
    painter->setPen(vl_gridColor().toQColor());
    // Drawn after the background, which would otherwise cover it.
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());

    const Layout layout = layoutForRow(option.rect, row);

    // The avatar, rounded.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(layout.avatar), 4, 4);
    // This inner save limits the rounded clip to the avatar; without its restore, the texts and
    // the button would be clipped away too.
    painter->save();
    painter->setClipPath(clip);
    painter->drawImage(QRectF(layout.avatar), avatarFor(row.avatarURL().get()));
    painter->restore();

    const QColor text =
        selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    paintSummary(painter, layout.summary, row, text);

    const QColor attributionColour = selected ? vl_commitListAttributionColorOnDarkBackground().toQColor()
                                              : vl_commitListAttributionColorOnLightBackground().toQColor();
    painter->setFont(attributionFont(option.font));
    painter->setPen(attributionColour);
    const QString attribution = row.attribution().get().value_or(QString());
    painter->drawText(layout.attribution, int(Qt::AlignLeft | Qt::AlignVCenter),
                      painter->fontMetrics().elidedText(attribution, Qt::ElideRight, layout.attribution.width()));

    if (!layout.disclosureButton.isNull()) {
        button->setChecked(expanded);
        button->resize(layout.disclosureButton.size());
        painter->save();
        painter->translate(layout.disclosureButton.topLeft());
        // The painter has been moved to the button's place, so the offset is zero. Leaving out the
        // window background flag lets the row's own colour, highlighted or not, show behind the
        // button.
        button->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter->restore();
    }
    if (!layout.unsyncedIndicator.isNull())
        VLUnsyncedIndicator::paintRing(painter, layout.unsyncedIndicator.topLeft(), backgroundStyle);
    painter->restore();
}

void VLCommitCellView::paintSummary(QPainter *painter, const QRect &rect, const VLCommitViewModel &row,
                                    const QColor &colour) const
{
    painter->setFont(summaryFont(painter->font()));
    painter->setPen(colour);
    const QFontMetrics metrics = painter->fontMetrics();
    const VLAttributedText &summary = row.attributedCommitSummary();
    // Runs of text and emoji images, one after another, the last text elided at the right edge.
    int x = rect.left();
    // Centres the line by its ascent and descent. With an 18 high rectangle, ascent 12 and descent
    // 3, the baseline is 13 below the top (27 / 2, rounded down), leaving 1 pixel above and 2
    // below.
    const int baseline = rect.top() + (rect.height() + metrics.ascent() - metrics.descent()) / 2;
    const QList<VLAttributedText::Run> &runs = summary.runs();
    // Without runs the loop would draw nothing, so the plain summary is used.
    if (runs.isEmpty()) {
        painter->drawText(rect, int(Qt::AlignLeft | Qt::AlignVCenter),
                          metrics.elidedText(row.commitSummary(), Qt::ElideRight, rect.width()));
        return;
    }
    for (const VLAttributedText::Run &run : runs) {
        if (x >= rect.right())
            break;
        const QVariant attachment = run.attributes.value(VLAttachmentAttributeName);
        // An attachment takes a square as high as the text line. One that doesn't fit ends the
        // summary, and one whose image is missing still takes its room, so the text after it
        // doesn't shift.
        if (attachment.canConvert<VLTextAttachment>()) {
            const int side = metrics.height();
            if (x + side > rect.right())
                break;
            const QImage image = emojiImage(attachment.value<VLTextAttachment>().imagePath, QSize(side, side));
            if (!image.isNull())
                painter->drawImage(QRect(x, rect.center().y() - side / 2, side, side), image);
            x += side + 1;
            continue;
        }
        const QString part = summary.string().mid(run.range.location, run.range.length);
        const int width = metrics.horizontalAdvance(part);
        const int room = rect.right() - x;
        // The first text that doesn't fit is elided and ends the line. In a rectangle from 50 to
        // 200, a first run 100 wide moves x to 150; a second run 80 wide has 50 left and is cut to
        // that.
        if (width > room) {
            painter->drawText(QPoint(x, baseline), metrics.elidedText(part, Qt::ElideRight, room));
            break;
        }
        painter->drawText(QPoint(x, baseline), part);
        x += width;
    }
}

void VLCommitCellView::paintFile(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->fillRect(option.rect,
                      selected ? option.palette.color(QPalette::Highlight)
                               : vl_commitListUnselectedCommitFileRowBackgroundColor().toQColor());
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text));
    QFont font = option.font;
    font.setPixelSize(12);
    painter->setFont(font);
    // The indent puts the file name at the same left edge as the summary of the commit above it.
    const QRect textRect = option.rect.adjusted(margin + avatarSize + margin, 0, -margin, 0);
    const QString name = index.data(Qt::DisplayRole).toString();
    // Eliding in the middle keeps the end of the name, with its extension, readable.
    painter->drawText(textRect, int(Qt::AlignLeft | Qt::AlignVCenter),
                      painter->fontMetrics().elidedText(name, Qt::ElideMiddle, textRect.width()));
    painter->restore();
}

QImage VLCommitCellView::avatarFor(const QUrl &url) const
{
    auto found = avatars.find(url);
    if (found == avatars.end()) {
        auto model = std::make_shared<VLAvatarViewModel>(url);
        // A loaded image repaints the rows that show it.
        const QPointer<QWidget> viewport = outline->viewport();
        // The load may finish after the view is gone, so the viewport is held by a pointer that
        // turns null. The whole viewport is repainted because several rows can show the same
        // avatar. The subscription ends with the avatar's model.
        model->image().changes().takeUntil(model->deallocated()).subscribeNext([viewport](const QImage &) {
            if (viewport)
                viewport->update();
        });
        found = avatars.insert(url, model);
        avatarOrder << url;
        if (avatarOrder.size() > maximumAvatars)
            avatars.remove(avatarOrder.takeFirst());
    }
    // Returns the image of this moment without waiting; when a newer one arrives, the repaint
    // asked for above picks it up.
    return (*found)->image().get();
}

QImage VLCommitCellView::emojiImage(const QString &path, const QSize &size) const
{
    const QString key = QStringLiteral("%1@%2").arg(path).arg(size.height());
    if (QImage *cached = emoji.object(key))
        return *cached;
    const qreal ratio = outline->devicePixelRatioF();
    // Asks for device pixels: a side of 17 at ratio 1.5 gives 25.5, rounded up to 26. Setting the
    // ratio on the image keeps its logical size near 17.
    QImage image = VLEmojificationNexus::imageForURL(QUrl(path), int(std::ceil(size.height() * ratio)));
    image.setDevicePixelRatio(ratio);
    // The cache gets a copy of its own, so the image returned here doesn't depend on how long the
    // entry is kept.
    emoji.insert(key, new QImage(image));
    return image;
}

bool VLCommitCellView::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const VLTreeNode *node = items->nodeForIndex(index);
        const auto row = node ? node->representedObjectAs<VLCommitViewModel>() : nullptr;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The layout is computed again from the row's current state, as it is for painting. The
        // event type checked above is what makes the cast to a mouse event valid.
        if (row && mouse->button() == Qt::LeftButton
            && layoutForRow(option.rect, *row).disclosureButton.contains(mouse->position().toPoint())) {
            Q_EMIT disclosureClicked(index);
            // Marks the release as handled, so the default handling below doesn't see it.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
