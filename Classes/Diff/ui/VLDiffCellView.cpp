/*
 * Turns each item the cell receives into a diff view and that view's height into the row's height.
 * The binding made in the constructor runs showModel, which takes the model out of the item and
 * hands a new view to setDiffView. From there a subscription stores every height and invalidates
 * the row, and measuredHeight answers with the last one.
 */
#include "VLDiffCellView.h"

#include "Bindings.h"
#include "Diff/VLDiffListItem.h"

#include <QResizeEvent>

VLDiffCellView::VLDiffCellView(QWidget *parent) : VLTableCellView(parent)
{
    rx::bind(objectValue().values(), this, &VLDiffCellView::showModel);
}

VLDiffCellView::~VLDiffCellView()
{
    heights.dispose();
}

void VLDiffCellView::showModel(const VLListItemPtr &item)
{
    // The second test compares having an item with having a view, so an equal item still gets a
    // view after the old one was removed or destroyed elsewhere.
    if (vl_listItemsEqual(item, shownItem) && (item != nullptr) == (view != nullptr))
        return;
    shownItem = item;
    const auto *diffItem = dynamic_cast<const VLDiffListItem *>(item.get());
    if (!diffItem || !diffItem->diff()) {
        setAccessibleDescription(QString());
        setDiffView(nullptr);
        return;
    }
    const VLDiffViewModelPtr &diff = diffItem->diff();
    setAccessibleDescription(QStringLiteral("Diff of file %1").arg(diff->diffedFilePath()));
    setDiffView(VLDiffView::diffViewWithDiff(diff, linePickerForDiff ? linePickerForDiff(diff) : nullptr));
}

void VLDiffCellView::setDiffView(VLDiffView *diffView)
{
    // The old subscription ends before its view is deleted, and the height is back at -1 before
    // the new subscription, which may report at once.
    heights.dispose();
    heights = rx::Disposable();
    delete view.data();
    view = diffView;
    reportedHeight = -1;
    if (!view) {
        invalidateIntrinsicHeight();
        return;
    }
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
    QPointer<VLDiffCellView> self(this);
    heights = view->intrinsicHeightSignal().distinctUntilChanged().subscribeNext([self](double height) {
        if (!self)
            return;
        self->reportedHeight = height;
        self->invalidateIntrinsicHeight();
    });
}

double VLDiffCellView::measuredHeight() const
{
    return reportedHeight;
}

void VLDiffCellView::resizeEvent(QResizeEvent *event)
{
    if (view)
        view->setGeometry(rect());
    VLTableCellView::resizeEvent(event);
}
