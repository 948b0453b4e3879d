/*
 * Builds the row of two text lines and an undo button, and keeps its labels in step with the
 * model's most recent commit. Two sources lead to receiveNewCommit: the commit property, when its
 * value changes, and a repeating timer, which passes the current commit again so that its age
 * stays true. makeView has to run before viewDidLoad, which binds the button created there.
 */
#include "VLMostRecentCommitViewController.h"

#include "Bindings.h"
#include "Extensions/VLDateFormatterExtensions.h"
#include "CommandBinding.h"
#include "Commits/VLComparisonGraphCommit.h"
#include "Views/VLControlledView.h"
#include "Views/VLPlainText.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The composer is narrow: a line that does not fit ends in an ellipsis (the summary's whole text is
// its tool tip) instead of being cut off mid-word, and it never widens the pane.
class TailElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // With a minimum width of zero the layout may squeeze the label below the width of its text;
    // the height stays QLabel's own.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        // The text is shortened at each paint for the width of that moment, so text() keeps the
        // whole string and a wider pane shows more of it again.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    }
};

}  // namespace

VLMostRecentCommitViewController::VLMostRecentCommitViewController(
    std::shared_ptr<VLMostRecentCommitViewModel> viewModel, QObject *parent)
    : VLViewController(viewModel, parent), model(std::move(viewModel))
{}

VLMostRecentCommitViewController::~VLMostRecentCommitViewController() = default;

QWidget *VLMostRecentCommitViewController::makeView()
{
    auto *view = new VLControlledView;
    view->setViewController(this);
    auto *layout = new QHBoxLayout(view);
    // The composer already keeps its content off the pane's edges; more margin here only cut the
    // lines short.
    layout->setContentsMargins(0, 6, 0, 6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    committed = new TailElidingLabel;
    committed->setAccessibleName(QStringLiteral("Committed"));
    committed->setTextFormat(Qt::PlainText);
    QFont small = committed->font();
    small.setPixelSize(11);
    committed->setFont(small);
    QPalette grey = committed->palette();
    grey.setColor(QPalette::WindowText, QColor(110, 110, 110));
    committed->setPalette(grey);
    message = new TailElidingLabel;
    message->setAccessibleName(QStringLiteral("Most recent commit"));
    message->setTextFormat(Qt::PlainText);
    texts->addWidget(committed);
    texts->addWidget(message);
    undo = new QPushButton(QStringLiteral("Undo"));
    undo->setAccessibleName(QStringLiteral("Undo most recent commit"));
    // The stretch of 1 gives the texts all the spare width, while the button keeps its preferred
    // size.
    layout->addLayout(texts, 1);
    layout->addWidget(undo, 0, Qt::AlignVCenter);
    return view;
}

void VLMostRecentCommitViewController::viewDidLoad()
{
    rx::bindCommand(model->undoCommand(), undo, {.until = model->deallocated()},
                    std::function<rx::Unit()>([] { return rx::Unit(); }));
    // QTimer counts in milliseconds: 30 seconds become 30000.
    ticks.setInterval(int(dateUpdateInterval * 1000));
    // The age is relative to the present, so it would go stale while the commit stays the same.
    connect(&ticks, &QTimer::timeout, this,
            [this] { receiveNewCommit(model->mostRecentCommit().get(), QDateTime::currentDateTime()); });
    ticks.start();
    rx::bind(model->mostRecentCommit().values(), this,
             [](VLMostRecentCommitViewController *controller, const VLComparisonGraphCommitPtr &commit) {
                 controller->receiveNewCommit(commit, QDateTime::currentDateTime());
             });
}

void VLMostRecentCommitViewController::receiveNewCommit(const VLComparisonGraphCommitPtr &commit, const QDateTime &)
{
    // A tick can arrive while there is no commit, and the labels are null until makeView has run.
    // Testing one label is enough, as both are created together.
    if (!commit || !committed)
        return;
    const QString age = vl_relativeStringFromDate(commit->commitDate(), 3);
    committed->setText(QCoreApplication::translate("Localizable", "Committed %1").arg(age));
    message->setText(commit->messageSummary());
    message->setToolTip(vl_plainToolTip(commit->messageSummary()));
}
