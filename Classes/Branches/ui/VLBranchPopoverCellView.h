#pragma once

#include "Branches/VLBranchViewModel.h"
#include "Reactive/Reactive.h"

#include <QWidget>

class QLabel;

// The cell of one branch row in the branch chooser: the branch's name, the compact date of its
// newest commit and, on the checked-out branch, a check mark in place of the date.
//
// The cell makes its row model active while the cell is shown in the table and inactive when it
// leaves it (scrolled away, reused for another row, the chooser closed), so a row looks its date
// and checked-out state up only while someone can see it. Main thread only.
class VLBranchPopoverCellView : public QWidget {
    Q_OBJECT
public:
    explicit VLBranchPopoverCellView(QWidget *parent = nullptr);
    ~VLBranchPopoverCellView() override;

    static constexpr int checkmarkSide = 14;

    VLBranchViewModelPtr objectValue() const { return objectValueProperty.get(); }
    void setObjectValue(const VLBranchViewModelPtr &row);

    QLabel *nameField() const { return name; }
    QLabel *dateField() const { return date; }
    QLabel *checkmarkImageView() const { return checkmark; }

    // Dark while the row is selected: the texts take the selected colours.
    enum class BackgroundStyle { Light = 0, Dark = 1 };
    BackgroundStyle backgroundStyle() const { return style; }
    void setBackgroundStyle(BackgroundStyle backgroundStyle);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyTextColours();

    QLabel *name;
    QLabel *date;
    QLabel *checkmark;
    BackgroundStyle style = BackgroundStyle::Light;
    rx::Property<VLBranchViewModelPtr> objectValueProperty;
};
