/*
 * Stacks item widgets vertically in a scroll area and shows those in view. A reload asks the data
 * source for the row count and for either the items themselves or, in on-demand mode, their
 * heights alone. Layout then measures the rows, resizes the widget, works out which items are in
 * view, and adds, removes and moves them against those shown before. Scrolling, a resized viewport
 * and items of changed height all lead back into layout. The entries in cachedViews and each
 * item's listIndex must agree on which row an item stands for.
 */
#include "TQListView.h"

#include "Views/VLViewExtensions.h"
#include "Log.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDrag>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSwipeGesture>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

template <class T>
QList<T *> strongViews(const QList<QPointer<T>> &views)
{
    QList<T *> result;
    result.reserve(views.size());
    for (const QPointer<T> &view : views) {
        if (view)
            result.append(view.data());
    }
    return result;
}

template <class T>
bool containsView(const QList<QPointer<T>> &views, const T *view)
{
    return std::any_of(views.begin(), views.end(), [view](const QPointer<T> &each) { return each.data() == view; });
}

template <class T>
void removeView(QList<QPointer<T>> &views, const T *view)
{
    views.removeIf([view](const QPointer<T> &each) { return each.isNull() || each.data() == view; });
}

QRect integralRect(const QRectF &rect)
{
    // Whole pixels: the origin rounded down, the size rounded to the nearest pixel.
    return QRect(int(std::floor(rect.x())), int(std::floor(rect.y())), int(std::lround(rect.width())),
                 int(std::lround(rect.height())));
}

}  // namespace

TQListView::TQListView(QWidget *parent) : VLControlledView(parent)
{
    background = QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt then skips erasing the background, so paintEvent has to cover the whole of each exposed
    // area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    grabGesture(Qt::SwipeGesture);
    // A parent change during base construction cannot reach this class's event(), so a parent
    // given here is joined by hand.
    if (parent)
        joinScrollView();
}

TQListView::~TQListView()
{
    leaveScrollView();
    for (const QPointer<QPropertyAnimation> &animation : runningAnimations) {
        if (animation)
            animation->stop();
    }
}

// The source is queried before this returns, so it must be ready to answer. A null source gives an
// empty list.
void TQListView::setDataSource(TQListViewDataSource *dataSource)
{
    source = dataSource;
    reloadData();
}

void TQListView::setBackgroundColor(const QColor &color)
{
    background = color;
    if (QAbstractScrollArea *scrollArea = scrollView()) {
        QPalette palette = scrollArea->viewport()->palette();
        palette.setColor(QPalette::Window, color);
        scrollArea->viewport()->setPalette(palette);
        scrollArea->viewport()->setAutoFillBackground(true);
    }
    update();
}

QAbstractScrollArea *TQListView::scrollView() const
{
    auto *scrollArea = vl_enclosingViewOfClass<QAbstractScrollArea>(this);
    return scrollArea && scrollArea->viewport()->isAncestorOf(this) ? scrollArea : nullptr;
}

// MARK: Joining a scroll area

bool TQListView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentAboutToChange:
        leaveScrollView();
        break;
    case QEvent::ParentChange:
        if (parentWidget())
            joinScrollView();
        break;
    case QEvent::Gesture:
        if (auto *swipe =
                static_cast<QSwipeGesture *>(static_cast<QGestureEvent *>(event)->gesture(Qt::SwipeGesture))) {
            if (swipe->state() == Qt::GestureFinished) {
                if (swipe->verticalDirection() == QSwipeGesture::Up)
                    swipeWithDeltaY(1);
                else if (swipe->verticalDirection() == QSwipeGesture::Down)
                    swipeWithDeltaY(-1);
            }
            return true;
        }
        break;
    default:
        break;
    }
    return VLControlledView::event(event);
}

// Leaves first, so joining twice does not connect the scroll bars twice. Outside a scroll area it
// logs and stops, and the list is not sized.
void TQListView::joinScrollView()
{
    leaveScrollView();
    QAbstractScrollArea *scrollArea = scrollView();
    if (!scrollArea) {
        VL_LOG(QStringLiteral("%1 is not in a scroll view. Unless you know what you're doing, this is a mistake.")
                   .arg(responderDescription()));
        return;
    }
    observedScrollArea = scrollArea;
    auto boundsChanged = [this] { viewBoundsDidChange(); };
    scrollConnections = {
        connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, boundsChanged),
        connect(scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this, boundsChanged),
    };
    scrollArea->viewport()->installEventFilter(this);
    sizeToFitIfNeeded();
    setBackgroundColor(background);
}

void TQListView::leaveScrollView()
{
    for (const QMetaObject::Connection &connection : std::as_const(scrollConnections))
        disconnect(connection);
    scrollConnections.clear();
    if (observedScrollArea)
        observedScrollArea->viewport()->removeEventFilter(this);
    observedScrollArea = nullptr;
}

bool TQListView::eventFilter(QObject *watched, QEvent *event)
{
    if (observedScrollArea && watched == observedScrollArea->viewport() && event->type() == QEvent::Resize)
        viewFrameDidChange();
    return VLControlledView::eventFilter(watched, event);
}

void TQListView::viewBoundsDidChange()
{
    // Resizing the list and restoring the scroll position can move the scroll bar during a pass;
    // without this test the pass would start itself again.
    if (!isResizingManually)
        reloadLayout();
}

void TQListView::viewFrameDidChange()
{
    if (!isResizingManually)
        reloadLayout();
}

// MARK: Reloading

void TQListView::reloadData()
{
    reloadDataAnimated(false);
}

void TQListView::reloadDataAnimated(bool animated)
{
    if (!animated) {
        reloadDataWithAnimation({});
        return;
    }
    // The block receives the items to add before those to remove, while standardLayoutAnimated
    // takes them the other way round, hence the swapped arguments.
    reloadDataWithAnimation(
        [](TQListView *list, const QList<TQListViewItem *> &add, const QList<TQListViewItem *> &remove,
           const QList<TQListViewItem *> &move) { list->standardLayoutAnimated(true, remove, add, move); });
}

void TQListView::reloadDataWithAnimation(AnimationBlock block)
{
    currentAnimationBlock = block;
    reloadAllViews();
    reloadLayoutWithAnimation(std::move(block));
}

// Rebuilds cachedViews and rowHeights from the source but moves nothing on screen; the layout that
// reloadDataWithAnimation runs next does that. Until then shown items keep their old places.
void TQListView::reloadAllViews()
{
    const bool wasOnDemand = onDemand;
    onDemand = source && source->listViewMakesViewsOnDemand(this);
    // Items made on demand stand for rows that may now hold other data: they leave the
    // selection, and every one becomes free for reuse (still shown until the layout pass).
    if (wasOnDemand || onDemand) {
        if (!currentlySelectedViews.isEmpty())
            deselectAllViews();
    }
    std::vector<QPointer<TQListViewItem>> previous;
    previous.swap(cachedViews);
    for (const QPointer<TQListViewItem> &view : previous) {
        // dequeueReusableViewWithIdentifier passes over items that have an index, so it must be
        // cleared before they are pooled.
        if (view)
            view->listIndex = TQNotFound;
    }
    if (wasOnDemand) {
        for (const QPointer<TQListViewItem> &view : previous) {
            if (view)
                retireView(view);
        }
    }

    const size_t count = numberOfViews();
    cachedViews.assign(count, nullptr);
    const double margin = listMargin.y();
    if (onDemand) {
        // Only heights are asked for here; items are made in updateCachedVisibleViews, which
        // replaces an estimate with the measured height.
        rowHeights.reset(count, [&](size_t row) { return source->listViewHeightOfViewAtIndex(this, row) + margin; });
        return;
    }
    for (size_t index = 0; index < count; ++index) {
        TQListViewItem *view = source->listViewViewAtIndex(this, index);
        VL_ASSERT_MSG(view != nullptr, QStringLiteral("View must be a TQListViewItem, instead: (null)"));
        assignView(view, index);
    }
    rowHeights.reset(count, [&](size_t row) { return rowHeightOf(cachedViews[row]); });
}

// Links item and row in both directions; indexForView accepts an item only when both agree.
void TQListView::assignView(TQListViewItem *view, size_t index)
{
    view->setListView(this);
    view->listIndex = index;
    cachedViews[index] = view;
    // An item recycled from this list is already a child, so if it was showing it stays so and
    // only moves.
    if (onDemand && view->parentWidget() != this) {
        view->setParent(this);  // hidden until the layout shows it; the list owns items it recycles
        view->hide();
    }
}

// Row heights include the gap below the item: an item 20 high with a margin of 5 gives 25.
// heightForView gets that sum and returns the height the row takes, gap included.
double TQListView::rowHeightOf(TQListViewItem *view) const
{
    return const_cast<TQListView *>(this)->heightForView(view, view->height() + listMargin.y());
}

void TQListView::reloadLayout()
{
    reloadLayoutAnimated(false);
}

void TQListView::reloadLayoutAnimated(bool animated)
{
    if (!animated) {
        reloadLayoutWithAnimation({});
        return;
    }
    reloadLayoutWithAnimation(
        [](TQListView *list, const QList<TQListViewItem *> &add, const QList<TQListViewItem *> &remove,
           const QList<TQListViewItem *> &move) { list->standardLayoutAnimated(true, remove, add, move); });
}

// Measuring comes first because the widget's height derives from the rows, and what is visible
// depends on both.
void TQListView::reloadLayoutWithAnimation(AnimationBlock block)
{
    currentAnimationBlock = std::move(block);
    recacheAllLocations();
    isResizingManually = true;
    sizeToFitIfNeeded();
    if (currentAnimationBlock) {
        QPointer<TQListView> guard(this);
        // Animated passes wait for the next turn of the event loop, by which time the flag below
        // is cleared. A plain reload in between replaces the block, and the waiting pass then lays
        // out without animation.
        QTimer::singleShot(0, this, [guard] {
            if (guard)
                guard->showVisibleViewsAnimated(true);
        });
    } else {
        // Runs with isResizingManually still set, so height and scroll changes it causes do not
        // start another pass.
        showVisibleViewsAnimated(false);
    }
    isResizingManually = false;
}

void TQListView::recacheAllLocations()
{
    // Items in hand may have changed their height since they were measured; only their rows are
    // updated, each in O(log n). A list made on demand holds items only around the screen.
    minIndexForReLayout = TQNotFound;
    auto remeasure = [this](TQListViewItem *view, size_t index) {
        if (rowHeights.setHeight(index, rowHeightOf(view)))
            minIndexForReLayout = std::min(minIndexForReLayout, index);
    };
    if (onDemand) {
        for (QObject *child : children()) {
            auto *view = qobject_cast<TQListViewItem *>(child);
            if (view && indexForView(view) != TQNotFound)
                remeasure(view, view->listIndex);
        }
    } else {
        for (size_t index = 0; index < cachedViews.size(); ++index) {
            if (TQListViewItem *view = cachedViews[index])
                remeasure(view, index);
        }
    }
    // With a margin of 5, paddings of 10 and three items 20 high, the rows are 25 each and the
    // total is 5 + 10 + 75 + 10 = 100.
    contentHeight = listMargin.y() + listPadding.top + rowHeights.totalHeight() + listPadding.bottom;
    minIndexForReLayout = 0;
}

void TQListView::sizeToFitIfNeeded()
{
    QWidget *clip = parentWidget();
    QAbstractScrollArea *scrollArea = scrollView();
    if (!clip)
        return;
    const int notedY = scrollArea ? scrollArea->verticalScrollBar()->value() : 0;
    // At least as high as the parent, so that a short list still fills it: content of 100.2 gives
    // 101, or 400 in a parent 400 high.
    const QSize size(clip->width(), std::max(int(std::ceil(contentHeight)), clip->height()));
    if (this->size() == size)
        return;
    resize(size);
    // Resizing can shift the scroll position, so the noted one is put back; the scroll bar limits
    // it to its new range.
    if (scrollArea)
        scrollArea->verticalScrollBar()->setValue(notedY);
}

// Leaves the place as proposed. yLocationOfIndex asks it just for rows that have an item, so an
// on-demand row without one sits at the proposed place.
double TQListView::yForView(TQListViewItem *, double proposedY)
{
    return proposedY;
}

double TQListView::heightForView(TQListViewItem *, double proposedHeight)
{
    return proposedHeight;
}

// Row 2 in a list of items 20 high, with a margin of 5 and a top padding of 10, starts at 5 + 10 +
// 50 = 65.
double TQListView::yLocationOfIndex(size_t index) const
{
    const double proposed = listMargin.y() + listPadding.top + rowHeights.offsetOfRow(index);
    TQListViewItem *view = index < cachedViews.size() ? cachedViews[index].data() : nullptr;
    return view ? const_cast<TQListView *>(this)->yForView(view, proposed) : proposed;
}

QRectF TQListView::visibleRect() const
{
    QAbstractScrollArea *scrollArea = scrollView();
    // Without a scroll area nothing counts as visible, so the layout pass adds no items.
    if (!scrollArea)
        return {};
    // The viewport's corner in list coordinates: scrolled down by 120 it is (0, 120). The
    // intersection with rect() cuts off any part beyond the list.
    const QPoint origin = mapFrom(scrollArea->viewport(), QPoint(0, 0));
    return QRectF(QRect(origin, scrollArea->viewport()->size()) & rect());
}

// Uses the item's own height, not the row's, so the gap stays free. At a width of 300 with side
// paddings of 10 the item gets 280.
QRectF TQListView::frameForView(TQListViewItem *view, size_t index, bool rounded) const
{
    const double y = yLocationOfIndex(index);
    QRectF frame = view->ignoresListViewPadding()
        ? QRectF(0, y, width(), view->height())
        : QRectF(listPadding.left, y, width() - listPadding.left - listPadding.right, view->height());
    return rounded ? QRectF(integralRect(frame)) : frame;
}

// MARK: Layout pass

void TQListView::updateCachedVisibleViews()
{
    cachedVisibleViews.clear();
    const QRectF visible = visibleRect();
    if (visible.isEmpty() || cachedViews.empty())
        return;
    const double base = listMargin.y() + listPadding.top;
    const double margin = listMargin.y();
    if (onDemand) {
        const size_t first = rowHeights.rowAtOffset(visible.top() - base);
        const size_t last = rowHeights.rowAtOffset(visible.bottom() - base);
        // Released before new items are asked for, so the source can dequeue the ones that
        // scrolled out for the rows that scrolled in.
        releaseViews([first, last](size_t index) { return index < first || index > last; });
    }
    // The first row whose span (item and the gap after it) reaches into the visible area, then
    // down the rows while they start above its bottom. Tops are read afresh for each row, so an
    // item made here with another height than its estimate moves the rows after it at once.
    for (size_t index = rowHeights.rowAtOffset(visible.top() - base); index < cachedViews.size(); ++index) {
        const double y = yLocationOfIndex(index);
        if (y >= visible.bottom())
            break;
        const double height = rowHeights.heightOfRow(index) - margin;
        // Also passes over a row of which just the gap is in view: an item at 65 and 20 high ends
        // at 85, so with the visible top at 86 it is skipped.
        if (height <= 0 || y + height <= visible.top())
            continue;
        TQListViewItem *view = cachedViews[index];
        if (!view && onDemand) {
            view = source->listViewViewAtIndex(this, index);
            VL_ASSERT_MSG(view != nullptr, QStringLiteral("View must be a TQListViewItem, instead: (null)"));
            assignView(view, index);
            if (rowHeights.setHeight(index, rowHeightOf(view))) {
                contentHeight = base + rowHeights.totalHeight() + listPadding.bottom;
                // The loop's increment undoes this; at row 0 the unsigned index wraps and comes
                // back to 0. The row has an item now, so it is not measured here a second time.
                --index;  // look at this row again with its real height
                continue;
            }
        }
        if (view)
            cachedVisibleViews.append(view);
    }
}

// Compares the items now in view with shownViews and passes on the differences. The argument has
// no effect: currentAnimationBlock decides whether the pass is animated.
void TQListView::showVisibleViewsAnimated(bool)
{
    updateCachedVisibleViews();
    const QList<TQListViewItem *> visible = strongViews(cachedVisibleViews);
    const QList<TQListViewItem *> current = strongViews(shownViews);

    QList<TQListViewItem *> viewsToAdd;
    QList<TQListViewItem *> viewsToRemove;
    for (TQListViewItem *view : visible) {
        if (!current.contains(view) && !containsView(viewsBeingUsedForInertialScrolling, view)
            && !view->ignoreInListViewLayout())
            viewsToAdd.append(view);
    }
    for (TQListViewItem *view : current) {
        if (!visible.contains(view) && !containsView(viewsBeingUsedForInertialScrolling, view))
            viewsToRemove.append(view);
    }

    // The highest place where an item comes or goes; shown items from there down may have to move.
    // With no such change it stays at the maximum, which no item's y reaches.
    double top = std::numeric_limits<double>::max();
    for (TQListViewItem *view : viewsToRemove)
        top = std::min(top, double(view->y()));
    for (TQListViewItem *view : viewsToAdd)
        top = std::min(top, yLocationOfIndex(view->listIndex));
    QList<TQListViewItem *> viewsToMove;
    for (qsizetype position = 0; position < current.size(); ++position) {
        TQListViewItem *view = current[position];
        if (!view->ignoreInListViewLayout() && (view->y() >= top || size_t(position) >= minIndexForReLayout))
            viewsToMove.append(view);
    }

    if (currentAnimationBlock) {
        // Copied because the block may start another reload, which assigns currentAnimationBlock
        // and would destroy the function while it runs.
        const AnimationBlock block = currentAnimationBlock;
        block(this, viewsToAdd, viewsToRemove, viewsToMove);
    } else {
        standardLayout(viewsToRemove, viewsToAdd, viewsToMove);
    }
    if (listDelegate) {
        for (TQListViewItem *view : viewsToRemove)
            listDelegate->listViewDidRemoveView(this, view);
    }
    minIndexForReLayout = TQNotFound;
    currentAnimationBlock = {};
    if (onDemand) {
        releaseViews([this](size_t index) {
            TQListViewItem *view = cachedViews[index];
            return !containsView(shownViews, view);
        });
    }
    didLayOut();
}

void TQListView::standardLayout(const QList<TQListViewItem *> &viewsToRemove, const QList<TQListViewItem *> &viewsToAdd,
                                const QList<TQListViewItem *> &viewsToMove)
{
    standardLayoutAnimated(false, viewsToRemove, viewsToAdd, viewsToMove);
}

void TQListView::standardLayoutAnimated(bool animated, const QList<TQListViewItem *> &viewsToRemove,
                                        const QList<TQListViewItem *> &viewsToAdd,
                                        const QList<TQListViewItem *> &viewsToMove)
{
    // Shift slows an animation down to 10 s, to watch it.
    const int duration = (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) ? 10000 : 250;
    for (TQListViewItem *view : viewsToRemove) {
        view->hide();
        removeView(shownViews, view);
    }
    for (TQListViewItem *view : viewsToAdd) {
        if (view->listIndex >= cachedViews.size() || cachedViews[view->listIndex] != view)
            continue;
        if (view->parentWidget() != this)
            view->setParent(this);
        view->setGeometry(integralRect(frameForView(view, view->listIndex, true)));
        view->show();
        if (!containsView(shownViews, view))
            shownViews.append(view);
    }
    for (TQListViewItem *view : viewsToMove) {
        if (view->listIndex >= cachedViews.size() || cachedViews[view->listIndex] != view)
            continue;  // no longer one of the list's rows
        const QRect frame = integralRect(frameForView(view, view->listIndex, false));
        if (view->geometry() == frame)
            continue;
        if (!animated) {
            view->setGeometry(frame);
            continue;
        }
        // No start value is set, so the move begins from the item's current geometry. As a child
        // of the item, the animation goes when the item does.
        auto *animation = new QPropertyAnimation(view, "geometry", view);
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setEndValue(frame);
        // Finished animations delete themselves and leave null entries, which are dropped here so
        // the list does not grow.
        runningAnimations.removeIf([](const QPointer<QPropertyAnimation> &each) { return each.isNull(); });
        runningAnimations.append(animation);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void TQListView::didLayOut()
{}

void TQListView::releaseViews(const std::function<bool(size_t index)> &release)
{
    // Rows made on demand keep an item only while it is on screen, selected, pressed or taking
    // scroll momentum; the others go back for reuse. An item still shown may be handed out for
    // another row in the same pass and then only moves.
    QList<TQListViewItem *> released;
    for (QObject *child : children()) {
        auto *view = qobject_cast<TQListViewItem *>(child);
        if (!view || indexForView(view) == TQNotFound || !release(view->listIndex))
            continue;
        if (containsView(currentlySelectedViews, view) || view == pressedView
            || containsView(viewsBeingUsedForInertialScrolling, view))
            continue;
        released.append(view);
    }
    for (TQListViewItem *view : released) {
        cachedViews[view->listIndex] = nullptr;
        view->listIndex = TQNotFound;
        retireView(view);
    }
}

void TQListView::retireView(TQListViewItem *view)
{
    if (view->reuseIdentifier().isEmpty()) {
        if (!containsView(shownViews, view))
            view->deleteLater();
        return;  // a shown one goes in the next layout pass
    }
    QList<QPointer<TQListViewItem>> &pool = reusePool[view->reuseIdentifier()];
    if (!containsView(pool, view))
        pool.append(view);
}

// Hands out the most recently pooled item first, dropping entries that were deleted or have a row
// again. Null means the pool has none left and the source must make an item.
TQListViewItem *TQListView::dequeueReusableViewWithIdentifier(const QString &identifier)
{
    auto found = reusePool.find(identifier);
    if (found == reusePool.end())
        return nullptr;
    while (!found->isEmpty()) {
        QPointer<TQListViewItem> view = found->takeLast();
        if (view && view->listIndex == TQNotFound) {
            view->prepareForReuse();
            return view;
        }
    }
    return nullptr;
}

void TQListView::itemHeightDidChange(TQListViewItem *view)
{
    // Height changes made by a layout pass are ignored, as are items that are not rows.
    if (isResizingManually || view->listIndex >= cachedViews.size() || cachedViews[view->listIndex] != view)
        return;
    if (rowHeights.heightOfRow(view->listIndex) == rowHeightOf(view) || layoutQueued)
        return;
    // Coalesced: items that resize one after another are laid out once.
    layoutQueued = true;
    QPointer<TQListView> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (!guard)
            return;
        guard->layoutQueued = false;
        guard->reloadLayout();
    });
}

void TQListView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), background);
}

// MARK: Queries

size_t TQListView::numberOfViews() const
{
    return source ? source->numberOfItemsInListView(const_cast<TQListView *>(this)) : 0;
}

// On demand, an item made here for a row off screen is hidden, and the next pass takes it back
// unless it is selected, pressed or taking scroll momentum, so callers should not hold on to it.
// Otherwise the source is asked at each call and the row table stays as it is.
TQListViewItem *TQListView::viewAtIndex(size_t index)
{
    if (onDemand && index < cachedViews.size() && cachedViews[index])
        return cachedViews[index];
    TQListViewItem *view = source ? source->listViewViewAtIndex(this, index) : nullptr;
    VL_ASSERT_MSG(view != nullptr, QStringLiteral("View must be a TQListViewItem, instead: (null)"));
    if (onDemand && index < cachedViews.size())
        assignView(view, index);
    return view;
}

size_t TQListView::indexForView(const TQListViewItem *view) const
{
    if (!view)
        return TQNotFound;
    // Both directions are checked, because an item can carry the index of a row that has since
    // gone to another. The pointer is read through, so `view` must be null or a living item.
    if (view->listIndex < cachedViews.size() && cachedViews[view->listIndex] == view)
        return view->listIndex;
    return TQNotFound;
}

bool TQListView::isViewVisible(const TQListViewItem *view) const
{
    return containsView(cachedVisibleViews, view);
}

bool TQListView::containsViewItem(const TQListViewItem *view) const
{
    return indexForView(view) != TQNotFound;
}

// Takes a point in list coordinates. The gaps between items give null, and an item being animated
// is found where it is at that moment.
TQListViewItem *TQListView::viewAtPoint(const QPointF &point) const
{
    for (const QPointer<TQListViewItem> &view : cachedVisibleViews) {
        if (view && QRectF(view->geometry()).contains(point))
            return view;
    }
    return nullptr;
}

// Also 0 for an item that is not a row.
double TQListView::cachedYLocationForView(const TQListViewItem *view) const
{
    const size_t index = indexForView(view);
    return index == TQNotFound ? 0 : yLocationOfIndex(index);
}

QList<TQListViewItem *> TQListView::visibleViews() const
{
    return strongViews(cachedVisibleViews);
}

QList<TQListViewItem *> TQListView::selectedViews() const
{
    return strongViews(currentlySelectedViews);
}

std::set<size_t> TQListView::selectedIndices() const
{
    std::set<size_t> indexes;
    for (TQListViewItem *view : selectedViews())
        indexes.insert(indexForView(view));
    return indexes;
}

// Selected rows 4, 2 and 7 give 2 and 7. With nothing selected the minimum is the largest size_t
// and the maximum 0, so a minimum above the maximum means no selection. Either pointer may be
// null.
void TQListView::getSelectionMinimumIndex(size_t *minimum, size_t *maximum) const
{
    size_t low = std::numeric_limits<size_t>::max();
    size_t high = 0;
    for (TQListViewItem *view : selectedViews()) {
        const size_t index = indexForView(view);
        low = std::min(low, index);
        high = std::max(high, index);
    }
    if (minimum)
        *minimum = low;
    if (maximum)
        *maximum = high;
}

// In a list of three, row 0 is top, 1 middle and 2 bottom; a single row is both top and bottom.
unsigned TQListView::positionOfView(const TQListViewItem *view) const
{
    const size_t index = indexForView(view);
    const size_t count = numberOfViews();
    unsigned position = 0;
    if (index == 0)
        position |= TQListViewPositionTop;
    if (index == count - 1)
        position |= TQListViewPositionBottom;
    return position ? position : unsigned(TQListViewPositionMiddle);
}

// MARK: Inertial scrolling

void TQListView::markViewBeingUsedForInertialScrolling(TQListViewItem *view)
{
    VL_ASSERT_MSG(view != nullptr, QStringLiteral("Cannot mark a nil view as being used for inertial scrolling."));
    // Listed items are kept out of removal and recycling by the layout pass. Just the last three
    // marks count: after A, B, C and D, A is dropped. An item marked twice takes two places.
    viewsBeingUsedForInertialScrolling.append(view);
    while (viewsBeingUsedForInertialScrolling.size() > 3)
        viewsBeingUsedForInertialScrolling.removeFirst();
}

void TQListView::unmarkViewBeingUsedForInertialScrolling(TQListViewItem *view)
{
    removeView(viewsBeingUsedForInertialScrolling, view);
}

void TQListView::clearViewsBeingUsedForInertialScrolling()
{
    viewsBeingUsedForInertialScrolling.clear();
}
