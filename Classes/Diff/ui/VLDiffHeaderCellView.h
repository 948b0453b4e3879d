#pragma once

#include "Views/VLTableCellView.h"

class QLabel;
class VLGraphicalDiffstatView;

// The list cell of a file's header row: the file's path and its diffstat boxes, which follow the
// header item's diffstat. Main thread only.
class VLDiffHeaderCellView : public VLTableCellView {
    Q_OBJECT
public:
    explicit VLDiffHeaderCellView(QWidget *parent = nullptr);

    QLabel *pathLabel() const { return path; }
    VLGraphicalDiffstatView *diffstatView() const { return diffstat; }

protected:
    double measuredHeight() const override { return 33; }

private:
    QLabel *path;
    VLGraphicalDiffstatView *diffstat;
};
