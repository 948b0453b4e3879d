#pragma once

#include "VLDiffView.h"
#include "Diff/VLGitLFSDiffViewModel.h"

class QLabel;
class QProgressBar;
class QPushButton;

// Stands for a Git LFS object whose content is not here: the object's size and a button that
// downloads it, replaced by a progress bar while a download of the object runs (whichever diff
// started it). The bar is indeterminate until the download reports at least a tenth. Download
// errors are logged and presented on the view's window. Always 200 points high. Main thread only.
class VLGitLFSDiffView : public VLDiffView {
    Q_OBJECT
public:
    explicit VLGitLFSDiffView(const VLGitLFSDiffViewModelPtr &diff, QWidget *parent = nullptr);
    ~VLGitLFSDiffView() override;

    const VLGitLFSDiffViewModelPtr &viewModel() const { return diff; }
    QLabel *sizeLabel() const { return size; }
    QProgressBar *progressIndicator() const { return progress; }
    QPushButton *downloadObjectButton() const { return download; }

    static constexpr double intrinsicHeight = 200;
    rx::Signal<double> intrinsicHeightSignal() const override { return rx::Signal<double>::just(intrinsicHeight); }
    QSize sizeHint() const override { return QSize(400, int(intrinsicHeight)); }

private:
    void setDownloading(bool downloading);
    void setProgress(double fraction);

    const VLGitLFSDiffViewModelPtr diff;
    QLabel *size;
    QProgressBar *progress;
    QPushButton *download;
};
