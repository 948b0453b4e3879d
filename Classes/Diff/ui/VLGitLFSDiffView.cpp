/*
 * Builds the title, size, button and bar once and then lets two streams drive them. Whether a
 * download runs decides between button and bar through setDownloading, and the fractions of the
 * running download move the bar through setProgress. The bar's maximum also serves as state: 0
 * means indeterminate, progressSteps means that fractions are shown.
 */
#include "VLGitLFSDiffView.h"

#include "Bindings.h"
#include "CommandBinding.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "Views/VLErrorPresentation.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// QProgressBar counts in integers, so fractions are scaled to thousandths: 0.25 becomes step 250.
constexpr int progressSteps = 1000;
}

VLGitLFSDiffView::VLGitLFSDiffView(const VLGitLFSDiffViewModelPtr &diffModel, QWidget *parent)
    : VLDiffView(parent), diff(diffModel)
{
    VL_ASSERT(diff != nullptr);
    setAccessibleName(QStringLiteral("Git LFS object %1").arg(diff->diffedFilePath()));
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(QStringLiteral("This file is stored with Git LFS and its content is not downloaded."));
    title->setAlignment(Qt::AlignCenter);
    title->setTextFormat(Qt::PlainText);
    size = new QLabel(diff->formattedSize());
    size->setTextFormat(Qt::PlainText);
    size->setAlignment(Qt::AlignCenter);
    size->setAccessibleName(QStringLiteral("Object size"));
    download = new QPushButton(QStringLiteral("Download Object"));
    download->setAccessibleName(QStringLiteral("Download Object"));
    progress = new QProgressBar;
    progress->setRange(0, progressSteps);
    progress->setTextVisible(false);
    progress->setFixedWidth(220);
    progress->setAccessibleName(QStringLiteral("Download progress"));
    layout->addWidget(title);
    layout->addWidget(size);
    layout->addWidget(download, 0, Qt::AlignCenter);
    layout->addWidget(progress, 0, Qt::AlignCenter);
    // Gives button and bar a defined state before the binding to the downloads below has delivered
    // anything.
    setDownloading(false);

    QPointer<VLGitLFSDiffView> self(this);
    rx::bindCommand(diff->downloadObjectCommand(), download,
                    {.presentError =
                         [self](const Error &error) {
                             // Logging needs no view, so an error that arrives after the view is
                             // gone is still logged; presenting it needs the guarded pointer to be
                             // alive.
                             VL_LOG(QStringLiteral("Error downloading object: %1").arg(qrv_description(error)));
                             if (self)
                                 vl_presentError(self, error);
                         }},
                    std::function<rx::Unit()>([] { return rx::Unit(); }));
    // Each running download's progress replaces the last; none shows the button again.
    auto downloads = diff->downloadProgress();
    rx::bind(downloads, this, [](VLGitLFSDiffView *view, const std::optional<rx::Signal<VLGitLFSProgress>> &running) {
        view->setDownloading(running.has_value());
    });
    // Without a running download the inner signal is empty, so switchToLatest leaves the ended
    // download's fractions and sends nothing until the next one starts.
    auto fractions = downloads
                         .map([](const std::optional<rx::Signal<VLGitLFSProgress>> &running) {
                             return running
                                 ? running->map([](const VLGitLFSProgress &value) { return value.progress(); })
                                 : rx::Signal<double>::empty();
                         })
                         .switchToLatest();
    rx::bind(fractions, this, [](VLGitLFSDiffView *view, double fraction) { view->setProgress(fraction); });
}

VLGitLFSDiffView::~VLGitLFSDiffView() = default;

void VLGitLFSDiffView::setDownloading(bool downloading)
{
    download->setHidden(downloading);
    progress->setHidden(!downloading);
    // Each start goes back to the indeterminate range, so a second download doesn't begin where
    // the first one stopped.
    if (downloading) {
        // Indeterminate until the download has told how far it is.
        progress->setRange(0, 0);
    }
}

void VLGitLFSDiffView::setProgress(double fraction)
{
    // Sets the real range once per download: 0.05 leaves the bar indeterminate, 0.1 switches it,
    // and later fractions find the maximum already set.
    if (fraction >= 0.1 && progress->maximum() == 0)
        progress->setRange(0, progressSteps);
    // While the maximum is 0 a value would have no scale, so fractions below the first tenth are
    // dropped.
    if (progress->maximum() != 0)
        progress->setValue(int(fraction * progressSteps));
}
