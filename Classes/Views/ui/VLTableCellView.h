#pragma once

#include "Reactive/Reactive.h"
#include "Views/VLListItemViewModel.h"

#include <QWidget>

// The widget of one row's cell in a view-based table (VLListView): it shows the row's item, its
// object value, and tells the table how high it wants to be. The intrinsic height is the widget's
// height for its width when it has one, else its size hint's height; it is sent at once and again
// on every change (when its layout or its width changes). Screens derive their cells from it.
// Main thread only.
class VLTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit VLTableCellView(QWidget *parent = nullptr);
    ~VLTableCellView() override;

    const rx::Property<VLListItemPtr> &objectValue() const { return value; }
    void setObjectValue(const VLListItemPtr &item) { value.set(item); }

    // The identifier the table made the cell under.
    QString identifier() const { return cellIdentifier; }
    void setIdentifier(const QString &identifier) { cellIdentifier = identifier; }

    // The cell's height now and after every change; ends with the cell.
    rx::Signal<double> intrinsicHeightSignal() const { return intrinsicHeight.values().distinctUntilChanged(); }
    // Measures again (the table calls it; a cell whose content changes without a layout may too).
    void invalidateIntrinsicHeight();

protected:
    virtual double measuredHeight() const;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    rx::Property<VLListItemPtr> value;
    rx::Property<double> intrinsicHeight{0};
    QString cellIdentifier;
};
