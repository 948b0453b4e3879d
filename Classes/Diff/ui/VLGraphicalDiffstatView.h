#pragma once

#include "Commits/VLGraphicalDiffstatViewModel.h"
#include "Diff/VLGraphicalDiffstatPainting.h"

#include <QWidget>

// The five diffstat boxes of a file, with the summary sentence as the tool tip; drawn with the light
// or the dark colour set of its row. Main thread only.
class VLGraphicalDiffstatView : public QWidget {
    Q_OBJECT
public:
    explicit VLGraphicalDiffstatView(QWidget *parent = nullptr);

    const VLGraphicalDiffstatViewModelPtr &viewModel() const { return model; }
    void setViewModel(const VLGraphicalDiffstatViewModelPtr &viewModel);
    // 0 for a light row, any other value for a selected (dark) one.
    void setBackgroundStyle(int style);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VLGraphicalDiffstatViewModelPtr model;
    int backgroundStyle = 0;
};
