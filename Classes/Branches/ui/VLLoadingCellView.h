#pragma once

#include <QWidget>

class VLTentraActivityIndicatorView;

// The cell of the branch chooser's loading row: a spinner in the middle that turns while the cell
// is shown. Main thread only.
class VLLoadingCellView : public QWidget {
    Q_OBJECT
public:
    explicit VLLoadingCellView(QWidget *parent = nullptr);

    VLTentraActivityIndicatorView *loadingIndicator() const { return indicator; }
    bool isAnimating() const { return animating; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    VLTentraActivityIndicatorView *indicator;
    bool animating = false;
};
