/*
 * Shows one release's title and date and turns the whole row into a link. The cell's item arrives
 * through objectValue(), and the constructor's subscription copies its title, date and link into
 * the view. A new title and a change of hover state both go through updateTitle(), which restyles
 * the label and asks for a new layout. A release of the left button passes the stored link to
 * openLink, provided vl_isWebLink() accepts it.
 */
#include "VLUpdateSectionHeaderView.h"

#include "Log.h"
#include "Style/VLReleaseNotesStyle.h"
#include "Updates/VLUpdate.h"
#include "Updates/VLUpdateListItems.h"
#include "Views/VLLabel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

VLUpdateSectionHeaderView::VLUpdateSectionHeaderView(QWidget *parent)
    : VLTableCellView(parent), openLink([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setIdentifier(QStringLiteral("VLUpdateSectionHeaderView"));
    setAttribute(Qt::WA_Hover);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    titleField = new VLLabel(this);
    titleField->setObjectName(QStringLiteral("versionTitleField"));
    titleField->setTextFormat(Qt::PlainText);
    dateField = new VLLabel(this);
    dateField->setObjectName(QStringLiteral("dateTextField"));
    dateField->setTextFormat(Qt::PlainText);
    dateField->setLabelFont(vl_updateSectionDateFont());
    dateField->setTextColor(vl_updateSectionDateColor());
    dateField->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The labels let mouse events through, so a click on the text reaches this view's own
    // handlers.
    for (VLLabel *label : {titleField, dateField})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(titleField, 1);
    layout->addWidget(dateField);
    updateTitle();

    // The guarded pointer turns null once the view is gone, so a late value is dropped. A null
    // item or one of another type leaves the row as it was.
    const QPointer<VLUpdateSectionHeaderView> guarded = this;
    bindings.add(objectValue().values().subscribeNext([guarded](const VLListItemPtr &item) {
        const auto section = std::dynamic_pointer_cast<VLUpdateSectionItem>(item);
        if (!guarded || !section)
            return;
        guarded->setVersionTitle(section->versionTitle());
        guarded->setReleaseDate(section->update()->releaseDate());
        guarded->setLulzURL(section->update()->lulzURL());
    }));
}

VLUpdateSectionHeaderView::~VLUpdateSectionHeaderView()
{
    pendingHover.dispose();
    bindings.dispose();
}

QString VLUpdateSectionHeaderView::mediumDateString(const QDate &date, const QLocale &locale)
{
    // Qt has a short and a long style; the medium one is the long one without the weekday and with
    // the month's short name ("Jun 30, 2015", "30 Jun 2015").
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Matches the full weekday and the separators after it, up to the next d, M or y. "dddd, MMMM
    // d, yyyy" becomes "MMMM d, yyyy" here and "MMM d, yyyy" after the month is shortened.
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy]*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

void VLUpdateSectionHeaderView::setVersionTitle(const QString &versionTitle)
{
    if (title == versionTitle)
        return;
    title = versionTitle;
    updateTitle();
}

void VLUpdateSectionHeaderView::setReleaseDate(const QDateTime &releaseDate)
{
    date = releaseDate;
    // The conversion to local time comes before the day is taken: 23:30 UTC is already the next
    // day at UTC+2. An invalid date clears the label, so no earlier release's date stays in the
    // row.
    dateField->setText(date.isValid() ? mediumDateString(date.toLocalTime().date()) : QString());
}

void VLUpdateSectionHeaderView::updateTitle()
{
    titleField->setLabelFont(hovering ? vl_updateSectionHoveredTitleFont() : vl_updateSectionTitleFont());
    titleField->setTextColor(hovering ? vl_updateSectionHoveredTitleColor() : vl_updateSectionTitleColor());
    titleField->setText(title);
    updateGeometry();
    update();
}

void VLUpdateSectionHeaderView::setHovering(bool hover)
{
    if (hovering == hover)
        return;
    hovering = hover;
    if (hovering)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    updateTitle();
}

void VLUpdateSectionHeaderView::enterEvent(QEnterEvent *event)
{
    VLTableCellView::enterEvent(event);
    const QPointer<VLUpdateSectionHeaderView> guarded = this;
    // Only the latest entry counts.
    pendingHover.set(hoverScheduler->after(1.0, [guarded] {
        // A scheduler given to setHoverScheduler() may run its callback on another thread, so the
        // view is touched only after a hop to the main thread. The pointer is checked there, at
        // the moment of use.
        rx::Scheduler::mainThread()->schedule([guarded] {
            if (guarded)
                guarded->setHovering(true);
        });
    }));
}

void VLUpdateSectionHeaderView::leaveEvent(QEvent *event)
{
    VLTableCellView::leaveEvent(event);
    // Replacing the pending wait disposes of it, so a pointer that leaves after half a second does
    // not highlight the row later.
    pendingHover.set(rx::Disposable());
    setHovering(false);
}

void VLUpdateSectionHeaderView::mousePressEvent(QMouseEvent *event)
{
    // Swallowed, so that the list does not take the click as its own.
    event->accept();
}

void VLUpdateSectionHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releases of the other buttons are accepted too, which keeps them from travelling on to the
    // list.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The link comes from the release feed: only a web page goes to the browser.
    if (!vl_isWebLink(link)) {
        VL_LOG(QStringLiteral("Not opening the release's link: it is not a web page"));
        return;
    }
    if (openLink)
        openLink(link);
}

void VLUpdateSectionHeaderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), vl_updateSectionHeaderColor());
}

double VLUpdateSectionHeaderView::measuredHeight() const
{
    // The height is the item's constant and does not depend on the label's font, so the hovered
    // title gives the same value.
    return VLUpdateSectionItem::height;
}
