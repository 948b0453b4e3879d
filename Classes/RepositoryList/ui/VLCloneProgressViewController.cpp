/*
 * Builds the view shown during a clone and keeps it up to date. makeView() creates the title, bar
 * and status line, centred between two stretches, and viewDidLoad() fills them from the view
 * model, so it needs the widgets to exist already. An event filter on the view sets the bar's
 * width whenever the view is resized.
 */
#include "VLCloneProgressViewController.h"

#include "Bindings/Bindings.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLFontExtensions.h"
#include "Views/VLOpaqueView.h"

#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// Keeps the bar at the smaller of 600 and the view's width less 40.
class BarWidthFilter : public QObject {
public:
    BarWidthFilter(QProgressBar *bar, QObject *parent) : QObject(parent), bar(bar) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A view 800 wide gives a bar of 600, one of 500 gives 460, and one of 30 gives 0 instead
        // of a negative width.
        if (event->type() == QEvent::Resize && bar)
            bar->setFixedWidth(qMax(0, qMin(600, static_cast<QResizeEvent *>(event)->size().width() - 40)));
        return QObject::eventFilter(watched, event);
    }
    QPointer<QProgressBar> bar;
};

}  // namespace

VLCloneProgressViewController::VLCloneProgressViewController(const VLCloneProgressViewModelPtr &viewModel,
                                                             QObject *parent)
    : VLViewController(viewModel, parent), model(viewModel)
{}

QWidget *VLCloneProgressViewController::makeView()
{
    auto *view = new VLOpaqueView;
    view->setObjectName(QStringLiteral("VLCloneProgressView"));
    view->setBackgroundColor(Qt::white);
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(1);
    // The repository's name and git's status lines (which carry what the server says) are shown
    // as written.
    title = new QLabel(view);
    title->setTextFormat(Qt::PlainText);
    title->setFont(vl_cloneProgressTitleFont());
    title->setStyleSheet(QStringLiteral("color: %1").arg(QColor(vl_cloneProgressTitleColor()).name()));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addSpacing(16);
    bar = new QProgressBar(view);
    // Progress arrives as a fraction and the bar counts whole steps, so a thousand steps keep its
    // movement fine.
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setAccessibleName(QStringLiteral("Clone progress"));
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    layout->addSpacing(15);
    description = new QLabel(view);
    description->setTextFormat(Qt::PlainText);
    description->setFont(vl_cloneProgressDescriptionFont());
    description->setStyleSheet(QStringLiteral("color: %1").arg(QColor(vl_cloneProgressDescriptionColor()).name()));
    description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(description);
    layout->addStretch(1);
    // Installed once the bar exists, since the filter takes its pointer. The view owns the filter,
    // so both go together.
    view->installEventFilter(new BarWidthFilter(bar, view));
    return view;
}

void VLCloneProgressViewController::viewDidLoad()
{
    // The title is read once, while progress and status are followed.
    title->setText(model->titleString().get());
    rx::bind(model->progressSignal(), bar.data(), [](QProgressBar *progress, const double &fraction) {
        // Clamped before scaling, so 1.2 fills the bar at 1000 and a negative fraction leaves it
        // at 0; 0.4567 becomes 456.
        progress->setValue(int(qBound(0.0, fraction, 1.0) * 1000));
    });
    rx::bind(model->progressOutputSignal(), description.data(), &QLabel::setText);
}
