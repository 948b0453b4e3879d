#pragma once

#include "TQListViewDataSource.h"
#include "TQListViewDelegate.h"
#include "TQListViewItem.h"
#include "Views/VLControlledView.h"
#include "Views/VLRowHeights.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QPointF>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QAbstractScrollArea;
class QDrag;
class QMimeData;
class QPropertyAnimation;

struct TQListViewPadding {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// The private drag type every list accepts; the dragged items travel in a process-wide value.
inline constexpr char TQListViewDraggingPasteboardType[] = "TQListViewDraggingPasteboardType";

// A vertical list whose rows are whole views (TQListViewItem). It is the document view of an
// enclosing scroll area (QScrollArea::setWidget), stacks its items top to bottom with a margin
// before each and the padding around them all, and keeps only the items that meet the visible
// area as shown children. Row tops come from running sums of the heights (VLRowHeights), so
// finding the rows on screen and moving the rows below a changed one cost O(log n); scrolling and
// resizing never call the data source of a list that keeps its items. Selection by mouse, keys
// and swipes with the pressed-item highlight, and dragging items between the program's lists,
// are part of it too. Main thread only.
class TQListView : public VLControlledView {
    Q_OBJECT
public:
    // Called with the three lists of one layout pass instead of the standard layout.
    using AnimationBlock =
        std::function<void(TQListView *listView, const QList<TQListViewItem *> &viewsToAdd,
                           const QList<TQListViewItem *> &viewsToRemove, const QList<TQListViewItem *> &viewsToMove)>;

    explicit TQListView(QWidget *parent = nullptr);
    ~TQListView() override;

    TQListViewDataSource *dataSource() const { return source; }
    virtual void setDataSource(TQListViewDataSource *dataSource);
    TQListViewDelegate *delegate() const { return listDelegate; }
    void setDelegate(TQListViewDelegate *delegate) { listDelegate = delegate; }
    TQListViewDraggingSourceDelegate *draggingSourceDelegate() const { return dragSource; }
    void setDraggingSourceDelegate(TQListViewDraggingSourceDelegate *delegate) { dragSource = delegate; }
    TQListViewDraggingDestinationDelegate *draggingDestinationDelegate() const { return dragDestination; }
    void setDraggingDestinationDelegate(TQListViewDraggingDestinationDelegate *delegate) { dragDestination = delegate; }

    // Kept for callers of the original design; the data source is always asked on the main thread.
    bool canCallDataSourceInParallel() const { return parallel; }
    void setCanCallDataSourceInParallel(bool can) { parallel = can; }

    // Only the vertical gap before every item is used.
    QPointF margin() const { return listMargin; }
    void setMargin(const QPointF &margin) { listMargin = margin; }
    TQListViewPadding padding() const { return listPadding; }
    void setPadding(const TQListViewPadding &padding) { listPadding = padding; }

    QColor backgroundColor() const { return background; }
    void setBackgroundColor(const QColor &color);
    // Kept for callers of the original design; Qt composes without layers.
    bool conditionallyUseLayerBacking() const { return layerBacking; }
    void setConditionallyUseLayerBacking(bool use) { layerBacking = use; }
    bool allowNoSelection() const { return noSelectionAllowed; }
    void setAllowNoSelection(bool allow) { noSelectionAllowed = allow; }

    // The content height found by the last location pass.
    double heightForAllContent() const { return contentHeight; }
    QAbstractScrollArea *scrollView() const;

    // Reloading: re-reads the items and lays the list out; animated, the layout pass runs on the
    // next turn of the event loop.
    void reloadData();
    void reloadDataAnimated(bool animated);
    void reloadDataWithAnimation(AnimationBlock block);
    // Re-lays out without re-reading.
    void reloadLayout();
    void reloadLayoutAnimated(bool animated);
    void reloadLayoutWithAnimation(AnimationBlock block);
    void standardLayout(const QList<TQListViewItem *> &viewsToRemove, const QList<TQListViewItem *> &viewsToAdd,
                        const QList<TQListViewItem *> &viewsToMove);
    void standardLayoutAnimated(bool animated, const QList<TQListViewItem *> &viewsToRemove,
                                const QList<TQListViewItem *> &viewsToAdd, const QList<TQListViewItem *> &viewsToMove);

    // Queries.
    size_t numberOfViews() const;
    // The item of a row: the one in hand, else asked of the data source (stops when that is none).
    TQListViewItem *viewAtIndex(size_t index);
    size_t indexForView(const TQListViewItem *view) const;
    bool isViewVisible(const TQListViewItem *view) const;
    bool containsViewItem(const TQListViewItem *view) const;
    TQListViewItem *viewAtPoint(const QPointF &point) const;
    double cachedYLocationForView(const TQListViewItem *view) const;
    // The top of a row in list coordinates.
    double yLocationOfIndex(size_t index) const;
    QList<TQListViewItem *> visibleViews() const;
    QList<TQListViewItem *> selectedViews() const;
    std::set<size_t> selectedIndices() const;
    void getSelectionMinimumIndex(size_t *minimum, size_t *maximum) const;

    // Recycling, for data sources that make items on demand.
    TQListViewItem *dequeueReusableViewWithIdentifier(const QString &identifier);

    // Selection.
    void selectView(TQListViewItem *view);
    void selectViewAtIndex(size_t index);
    void deselectView(TQListViewItem *view);
    void deselectAllViews();
    TQListViewItem *nextSelectableView();
    TQListViewItem *previousSelectableView();
    TQListViewItem *nextSelectableViewFromIndex(size_t index);
    TQListViewItem *previousSelectableViewFromIndex(size_t index);
    // A vertical swipe; deltaY > 0 moves the selection up, < 0 down.
    void swipeWithDeltaY(double deltaY, bool directionInvertedFromDevice = false);

    // Items that keep receiving scroll-wheel momentum stay shown (at most 3).
    void markViewBeingUsedForInertialScrolling(TQListViewItem *view);
    void unmarkViewBeingUsedForInertialScrolling(TQListViewItem *view);
    void clearViewsBeingUsedForInertialScrolling();

    // The items of the drag in progress, for every list of the program.
    static QList<TQListViewItem *> viewsCurrentlyBeingDragged();
    static void setViewsCurrentlyBeingDragged(const QList<TQListViewItem *> &views);
    // The picture a drag of these items shows: their images stacked, the first at the top.
    static QPixmap draggingImageForViews(const QList<TQListViewItem *> &views);

    // The item in the press between mouse-down and mouse-up, or none.
    TQListViewItem *viewBeingSelected() const { return pressedView; }

protected:
    // Hooks for subclasses: where an item goes and how much room it takes (margin included).
    virtual double yForView(TQListViewItem *view, double proposedY);
    virtual double heightForView(TQListViewItem *view, double proposedHeight);
    // The row's position bits; sectioned lists count within sections.
    virtual unsigned positionOfView(const TQListViewItem *view) const;
    // Called at the end of every layout pass.
    virtual void didLayOut();
    // Starts the platform's drag; tests replace it.
    virtual void runDrag(QDrag *drag);

    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class TQListViewItem;

    void joinScrollView();
    void leaveScrollView();
    void viewBoundsDidChange();
    void viewFrameDidChange();
    void reloadAllViews();
    void recacheAllLocations();
    void sizeToFitIfNeeded();
    // Animation comes from the pending block; the flag is kept for the deferred call.
    void showVisibleViewsAnimated(bool animated);
    void updateCachedVisibleViews();
    QRectF visibleRect() const;
    QRectF frameForView(TQListViewItem *view, size_t index, bool rounded) const;
    double rowHeightOf(TQListViewItem *view) const;
    void assignView(TQListViewItem *view, size_t index);
    void releaseViews(const std::function<bool(size_t index)> &release);
    void retireView(TQListViewItem *view);
    void itemHeightDidChange(TQListViewItem *view);
    bool makesViewsOnDemand() const { return onDemand; }
    bool shouldSelect(TQListViewItem *view);
    void deselectAllForInput();
    void selectForInput(TQListViewItem *view, bool makeFirstResponder);
    void removeTrackingArea();
    void mouseExitedTrackingArea();
    void rightMouseDown(QMouseEvent *event);
    void mouseDragged(QMouseEvent *event);
    void selectAndRevealTarget(TQListViewItem *target);
    void scrollVerticallyBy(int delta);

    // Rows and locations.
    std::vector<QPointer<TQListViewItem>> cachedViews;  // every row; empty slots for rows not made
    VLRowHeights rowHeights;                            // each row's height plus the margin
    QList<QPointer<TQListViewItem>> cachedVisibleViews;
    QList<QPointer<TQListViewItem>> shownViews;  // items that are shown children of the list
    size_t minIndexForReLayout = 0;
    double contentHeight = 0;
    bool onDemand = false;
    QHash<QString, QList<QPointer<TQListViewItem>>> reusePool;

    TQListViewDataSource *source = nullptr;
    TQListViewDelegate *listDelegate = nullptr;
    TQListViewDraggingSourceDelegate *dragSource = nullptr;
    TQListViewDraggingDestinationDelegate *dragDestination = nullptr;
    bool parallel = false;
    QPointF listMargin;
    TQListViewPadding listPadding;
    QColor background;
    bool isResizingManually = false;
    bool layerBacking = false;
    bool noSelectionAllowed = true;
    bool layoutQueued = false;  // an item's height changed; a layout pass is coming

    QList<QPointer<TQListViewItem>> currentlySelectedViews;
    QPointer<TQListViewItem> pressedView;
    std::optional<QRect> currentTrackingArea;
    bool pointerInTrackingArea = false;
    QPoint pressPosition;
    AnimationBlock currentAnimationBlock;
    QList<QPointer<TQListViewItem>> viewsBeingUsedForInertialScrolling;
    QList<QPointer<QPropertyAnimation>> runningAnimations;

    QPointer<QAbstractScrollArea> observedScrollArea;
    QList<QMetaObject::Connection> scrollConnections;
};
