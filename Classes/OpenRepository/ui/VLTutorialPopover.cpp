/*
 * Runs the tutorial's popover over a repository's window and carries out what the tutorial page
 * asks. start() makes the popover and the page's controller and sets this object as the channel's
 * bridge; from then on the page calls back to move, size, show and close the popover, to wait for
 * events and to write files. The place is kept in position and positioning, which must be set
 * before showAtCurrentPosition reads them. dismiss() undoes start().
 */
#include "OpenRepository/VLTutorialPopover.h"

#include "GitEngine/VLGitConnection.h"
#include "Localized.h"
#include "Log.h"
#include "OpenRepository/VLTutorialViewController.h"
#include "OpenRepository/VLTutorialWebPage.h"
#include "SavedState/VLUsageCounts.h"
#include "SavedState/VLUsageTracker.h"
#include "Views/VLPopover.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QWidget>

#include <cmath>

namespace {

// The names as the page passes them, in declaration order.
const std::pair<const char *, VLTutorialPopover::Trigger> triggerNames[] = {
    {"BranchButtonClicked", VLTutorialPopover::Trigger::BranchButtonClicked},
    {"BranchCreated", VLTutorialPopover::Trigger::BranchCreated},
    {"CommitCreated", VLTutorialPopover::Trigger::CommitCreated},
    {"PRButtonClicked", VLTutorialPopover::Trigger::PRButtonClicked},
    {"PRCreated", VLTutorialPopover::Trigger::PRCreated},
};

// Names match exactly, case included. Without an entry here, updatePopupTarget logs the name and
// leaves the popover where it is.
const std::pair<const char *, VLTutorialPopover::PopoverTarget> targetNames[] = {
    {"tutorialStart", VLTutorialPopover::PopoverTarget::TutorialStart},
    {"createBranch", VLTutorialPopover::PopoverTarget::CreateBranch},
    {"graphCurrentBranch", VLTutorialPopover::PopoverTarget::GraphCurrentBranch},
    {"commitTitle", VLTutorialPopover::PopoverTarget::CommitTitle},
    {"pullRequestButton", VLTutorialPopover::PopoverTarget::PullRequestButton},
    {"tutorialEnd", VLTutorialPopover::PopoverTarget::TutorialEnd},
};

rx::Signal<rx::Unit> asEvents(const rx::Signal<VLRepositoryPtr> &signal)
{
    return signal.map([](const VLRepositoryPtr &) { return rx::Unit{}; });
}

}  // namespace

VLTutorialPopover::Events VLTutorialPopover::eventsOfRepository(const VLRepositoryPtr &repository,
                                                                rx::Signal<rx::Unit> branchButtonClicked,
                                                                rx::Signal<rx::Unit> PRButtonClicked)
{
    VL_ASSERT(repository != nullptr);
    Events events;
    events.branchButtonClicked = std::move(branchButtonClicked);
    events.branchCreated = asEvents(repository->branchesUpdated());
    events.commitCreated = asEvents(repository->HEADUpdated());
    events.PRButtonClicked = std::move(PRButtonClicked);
    // Deferred, so that "current" means the value at each subscription, not at this call.
    const std::weak_ptr<VLRepository> weakRepository = repository;
    // The repository is held weakly so that these events do not keep it alive; once it is gone, a
    // new subscription ends without a value.
    events.PRCreated = rx::Signal<rx::Unit>::defer([weakRepository] {
        const VLRepositoryPtr strong = weakRepository.lock();
        if (!strong)
            return rx::Signal<rx::Unit>::empty();
        // The first value is the list as it stands at subscription and is no news, so it is
        // dropped: a list of 2 requests and then one of 3 give one event, at the 3.
        return strong->openPullRequestsValues().skip(1).map(
            [](const QList<APIPullRequestPtr> &) { return rx::Unit{}; });
    });
    return events;
}

std::optional<VLTutorialPopover::Trigger> VLTutorialPopover::triggerNamed(const QString &name)
{
    for (const auto &[text, trigger] : triggerNames)
        if (name == QLatin1String(text))
            return trigger;
    return std::nullopt;
}

std::optional<VLTutorialPopover::PopoverTarget> VLTutorialPopover::targetNamed(const QString &name)
{
    for (const auto &[text, target] : targetNames)
        if (name == QLatin1String(text))
            return target;
    return std::nullopt;
}

// Gives x from the left and y up from the bottom edge of the view. With a graph strip 801 wide and
// 96 high, PullRequestButton gives (738, 97), one above the strip's top, and TutorialStart gives
// (400.5, 0), the middle of its bottom edge.
QPointF VLTutorialPopover::anchorForTarget(PopoverTarget target, const QSizeF &viewSize)
{
    const double width = viewSize.width();
    switch (target) {
    case PopoverTarget::TutorialStart:
    case PopoverTarget::TutorialEnd:
        return {std::floor(width) * 0.5, 0};
    case PopoverTarget::CreateBranch:
        return {15, 97};
    case PopoverTarget::GraphCurrentBranch:
        return {width - 50, 15};
    case PopoverTarget::CommitTitle:
        return {std::ceil(width * 0.5), 0};
    case PopoverTarget::PullRequestButton:
        return {width - 63, 97};
    }
    return {};
}

QPointF VLTutorialPopover::startAnchor(const QSizeF &viewSize)
{
    return {std::floor(viewSize.width() * 0.5), 0};
}

QRect VLTutorialPopover::anchorRectInView(const QPointF &anchor, const QSize &viewSize)
{
    // The table measures y up from the bottom edge; the rectangle's bottom edge is the anchor.
    const int bottomEdge = int(std::lround(viewSize.height() - anchor.y()));
    // In a view 96 high, y = 0 gives row 95, the last one inside, and y = 97 gives row -2, above
    // the view; negative rows are expected here.
    return QRect(int(std::floor(anchor.x())), bottomEdge - 1, 1, 1);
}

QString VLTutorialPopover::tutorialLocation()
{
    return vl::localized("go to the Help menu and select <code>Tutorial</code>.");
}

VLTutorialPopover::VLTutorialPopover(const VLRepositoryPtr &repository, const Events &events,
                                     const std::shared_ptr<VLUsageTracker> &usageTracker, QWidget *comparisonGraphView,
                                     QWidget *commitSummaryField, QObject *parent)
    : QObject(parent), repository(repository), events(events), comparisonGraphView(comparisonGraphView),
      commitSummaryField(commitSummaryField), positioning(comparisonGraphView)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(usageTracker != nullptr);
    VL_ASSERT(comparisonGraphView != nullptr);
    VL_ASSERT(commitSummaryField != nullptr);
    // Counted once per run, whether or not the page waits for the pull request; the subscription
    // alone holds the tracker and ends with that first value.
    events.PRCreated.take(1).subscribeNext([usageTracker](const rx::Unit &) {
        usageTracker->modifyCounts([](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::TutorialRun); });
    });
}

VLTutorialPopover::~VLTutorialPopover()
{
    dismiss();
}

void VLTutorialPopover::start()
{
    auto *shown = new VLPopover(this);
    shown->setBehavior(VLPopover::Behavior::ApplicationDefined);
    // It stays up while the user works: with its window, not over every other window.
    shown->setStaysWithItsWindow(true);
    controller = std::make_shared<VLTutorialViewController>();
    QWidget *content = controller->view();
    // Set before the popover is shown, so that calls from the page find a bridge and
    // tutorialLocation has its text.
    controller->page()->tutorialChannel()->setBridge(this);
    shown->setContentWidget(content);
    // Passed as a bare pointer: the controller must stay until the popover is deleted, the order
    // dismiss() keeps.
    shown->setContentViewController(controller.get());
    popover = shown;
    if (comparisonGraphView)
        position = startAnchor(comparisonGraphView->size());
    positioning = comparisonGraphView;
    showAtCurrentPosition();
}

// Cuts the bridge first, so that a page still running while the popover closes can no longer call
// in. May be called again, as the destructor does: by then neither controller nor popover is left.
void VLTutorialPopover::dismiss()
{
    if (controller && controller->page())
        controller->page()->tutorialChannel()->setBridge(nullptr);
    if (popover) {
        popover->close();
        // The popover's window owns the page's view; the controller goes after it.
        delete popover.data();
    }
    controller.reset();
}

void VLTutorialPopover::showAtCurrentPosition()
{
    if (!popover || !positioning)
        return;
    popover->showRelativeToRect(anchorRectInView(position, positioning->size()), positioning, Qt::BottomEdge);
}

void VLTutorialPopover::finishInit()
{
    if (controller && controller->hasContext())
        Q_EMIT controller->page()->tutorialChannel()->startTutorial();
}

void VLTutorialPopover::open()
{
    if (!popover)
        return;
    showAtCurrentPosition();
    if (QWidget *content = popover->contentWidget())
        content->resize(content->width(), int(std::lround(height)));
}

void VLTutorialPopover::close()
{
    if (popover)
        popover->close();
}

// Quitting and completing only close the popover; dismiss() is what takes the run apart.
void VLTutorialPopover::quit()
{
    close();
}

void VLTutorialPopover::complete()
{
    close();
}

void VLTutorialPopover::updatePopupTarget(const QString &name)
{
    const auto target = targetNamed(name);
    if (!target) {
        VL_LOG(QStringLiteral("The tutorial asked for an unknown place: %1").arg(name));
        return;
    }
    // CommitTitle is measured in the commit summary field, the other places in the graph. If that
    // view is gone, the former place stays in force.
    QWidget *view = *target == PopoverTarget::CommitTitle ? commitSummaryField.data() : comparisonGraphView.data();
    if (!view)
        return;
    positioning = view;
    position = anchorForTarget(*target, view->size());
    showAtCurrentPosition();
}

void VLTutorialPopover::updateHeight(double newHeight)
{
    height = newHeight;
    if (popover && popover->isShown())
        if (QWidget *content = popover->contentWidget())
            content->resize(content->width(), int(std::lround(height)));
}

rx::Signal<rx::Unit> VLTutorialPopover::signalForTrigger(Trigger trigger) const
{
    switch (trigger) {
    case Trigger::BranchButtonClicked:
        return events.branchButtonClicked;
    case Trigger::BranchCreated:
        return events.branchCreated;
    case Trigger::CommitCreated:
        return events.commitCreated;
    case Trigger::PRButtonClicked:
        return events.PRButtonClicked;
    case Trigger::PRCreated:
        return events.PRCreated;
    }
    return rx::Signal<rx::Unit>::never();
}

// Each call serves one event, so a page that waits for a second one registers again. The
// subscription captures the callback and not this object: it can still fire after dismiss(), and
// the callback from VLTutorialChannel checks its channel itself.
void VLTutorialPopover::registerForTrigger(const QString &name, std::function<void()> callback)
{
    const auto trigger = triggerNamed(name);
    if (!trigger || !callback) {
        VL_LOG(QStringLiteral("The tutorial asked for an unknown trigger: %1").arg(name));
        return;
    }
    // Independent of the popover: the subscription lives until its one event.
    signalForTrigger(*trigger)
        .take(1)
        .deliverOn(rx::Scheduler::mainThread())
        .subscribeNext([callback = std::move(callback)](const rx::Unit &) { callback(); });
}

// Checks the path first as text, then step by step on the disk. In /tmp/r, "docs/a.txt" gives
// /tmp/r/docs/a.txt, even if docs does not exist yet; "../a.txt" gives nothing.
std::optional<QString> VLTutorialPopover::confinedFilePath(const QString &folder, const QString &relativePath)
{
    // Windows takes a backslash for a separator, which the split at "/" below would not see, and a
    // null character ends a path early in C calls.
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath) || relativePath.startsWith(QLatin1Char('~'))
        || relativePath.contains(QLatin1Char('\\')) || relativePath.contains(QChar(0)))
        return std::nullopt;
    const QStringList components = relativePath.split(QLatin1Char('/'));
    for (const QString &component : components) {
        // An empty component comes from "a//b" or a trailing slash. Case is ignored for .git
        // because some file systems open the same folder under ".GIT".
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")
            || component.compare(QLatin1String(".git"), Qt::CaseInsensitive) == 0)
            return std::nullopt;
    }
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        return std::nullopt;
    // Every existing step on the way must be a real folder, and the file a real file or nothing.
    QString path = folderInfo.canonicalFilePath();
    for (qsizetype index = 0; index < components.size(); ++index) {
        path = QDir(path).filePath(components[index]);
        const QFileInfo step(path);
        // Asked before exists(), which follows links: a link to a missing target would otherwise
        // pass as a file still to be made.
        if (step.isSymLink())
            return std::nullopt;
        const bool last = index == components.size() - 1;
        if (step.exists() && (last ? !step.isFile() : !step.isDir()))
            return std::nullopt;
    }
    return path;
}

bool VLTutorialPopover::makeLocalChanges(const QString &relativePath, const QString &contents)
{
    const VLFileLocationPtr location = repository->fileLocation();
    const QString folder = location ? location->fileReferenceURL().toLocalFile() : QString();
    if (folder.isEmpty())
        return false;
    const std::optional<QString> path = confinedFilePath(folder, relativePath);
    if (!path) {
        VL_LOG(QStringLiteral("The tutorial's change to \"%1\" is outside its repository; nothing was written")
                   .arg(relativePath));
        return false;
    }
    QDir().mkpath(QFileInfo(*path).absolutePath());
    // Writes to a temporary file that replaces the real one only at commit(), so a failed write
    // leaves the old contents as they were.
    QSaveFile file(*path);
    file.setDirectWriteFallback(false);
    // The sizes are compared in UTF-8 bytes, not in characters: "é" is one QChar but two bytes.
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(contents.toUtf8()) == contents.toUtf8().size() && file.commit();
    if (!written)
        VL_LOG(QStringLiteral("The tutorial's change to \"%1\" could not be written: %2")
                   .arg(relativePath, file.errorString()));
    // The changes view reloads like at any other change of the working directory.
    repository
        ->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
            // Noted after a failed write too; the result returned below depends on the file alone.
            connection->noteWorkingDirectoryChanged();
            return rx::Signal<rx::Unit>::empty();
        })
        .subscribe({}, [](const Error &) {}, {});
    return written;
}
