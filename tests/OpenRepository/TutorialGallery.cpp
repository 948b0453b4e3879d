// The tutorial for the screenshot gallery: each of its steps, in its popover over a stand-in of the
// repository view (a graph strip 96 points high over a commit summary field), driven as a user
// would: the step's button is clicked, and the events the step waits for are sent.

#include "../Views/GalleryShot.h"
#include "CountingUsageTracker.h"
#include "GitFixture.h"

#include "GitEngine/VLRepository.h"
#include "OpenRepository/VLTutorialPopover.h"
#include "OpenRepository/VLTutorialViewController.h"
#include "OpenRepository/VLTutorialWebPage.h"
#include "Views/VLPopover.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEnginePage>

namespace {

// Shared by the three callbacks of one shot. Members are destroyed in reverse order, so the
// popover goes before the repository it was given, and the repository before its folder.
struct TutorialState {
    QTemporaryDir folder;
    VLRepositoryPtr repository;
    std::unique_ptr<VLTutorialPopover> popover;
    rx::Subject<rx::Unit> branchButton, branchCreated, commitCreated, PRButton, PRCreated;
    QWidget *graph = nullptr;
    // Stays 0 until the page has answered with a step.
    int step = 0;      // as the page last said
    // Starts at -1, which matches no step, so the first reported step is acted on.
    int askedAt = -1;  // the step whose action was taken
    // True while a question to the page is unanswered.
    bool asking = false;
};

// What moves the page on from each step (1-based): a click on its button, or its event.
void advance(const std::shared_ptr<TutorialState> &state)
{
    QWebEnginePage *page = state->popover->viewController()->page();
    switch (state->step) {
    case 1:
    case 4:
        page->runJavaScript(QStringLiteral("document.getElementById('next').click()"));
        break;
    case 2:
        state->branchButton.sendNext(rx::Unit{});
        break;
    case 3:
        state->branchCreated.sendNext(rx::Unit{});
        break;
    case 5:
        state->commitCreated.sendNext(rx::Unit{});
        break;
    case 6:
        state->PRButton.sendNext(rx::Unit{});
        break;
    case 7:
        state->PRCreated.sendNext(rx::Unit{});
        break;
    // Step 8 is the last and has nothing to move it on; 0 means the page is not ready.
    default:
        break;
    }
}

// Each shot has its own state and repository and walks the tutorial from its start. The second
// callback is polled until it returns true: one poll asks the page for its step, a later one acts
// on the answer. For a wanted step of 3, step 1 is clicked, step 2 gets the branch button's event,
// and step 3 is left as it is for the picture.
GalleryShot stepShot(int wanted)
{
    auto state = std::make_shared<TutorialState>();
    return {
        QStringLiteral("tutorial-step-%1").arg(wanted),
        [state] {
            const GitFixture work = GitFixture::init(state->folder.filePath(QStringLiteral("tutorial")));
            work.commit(QStringLiteral("Start the packing list"), {{QStringLiteral("README"), "Practice\n"}});
            state->repository = VLRepository::create(QUrl::fromLocalFile(work.path()));
            state->repository->setTutorial(true);

            auto *window = new QWidget;
            window->setWindowTitle(QStringLiteral("tutorial"));
            auto *layout = new QVBoxLayout(window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            auto *toolbar = new QLabel(QStringLiteral("  ⎇ Branch        tutorial — master        Pull Request ⤴  "));
            toolbar->setFixedHeight(30);
            layout->addWidget(toolbar);
            state->graph = new QLabel(QStringLiteral("  master  ●───●"));
            state->graph->setFixedHeight(96);
            state->graph->setStyleSheet(QStringLiteral("background: #333333; color: #e6e6e6;"));
            layout->addWidget(state->graph);
            auto *changes = new QWidget;
            auto *changesLayout = new QVBoxLayout(changes);
            changesLayout->addWidget(new QLabel(QStringLiteral("README")));
            changesLayout->addStretch(1);
            auto *summary = new QLineEdit;
            summary->setPlaceholderText(QStringLiteral("Summary"));
            summary->setFixedWidth(300);
            changesLayout->addWidget(summary);
            layout->addWidget(changes, 1);
            window->resize(801, 560);
            window->move(120, 60);

            VLTutorialPopover::Events events;
            events.branchButtonClicked = state->branchButton.signal();
            events.branchCreated = state->branchCreated.signal();
            events.commitCreated = state->commitCreated.signal();
            events.PRButtonClicked = state->PRButton.signal();
            events.PRCreated = state->PRCreated.signal();
            state->popover = std::make_unique<VLTutorialPopover>(state->repository, events, countingUsageTracker(),
                                                                 state->graph, summary);
            return window;
        },
        [state, wanted] {
            // Starts the popover on the first poll; later polls find it there and go on.
            if (!state->popover->currentPopover())
                state->popover->start();
            // The answer arrives asynchronously, so nothing else happens until the last question
            // is answered.
            if (state->asking)
                return false;
            // Reaching the step is not enough for a picture; the popover must be on the screen as
            // well.
            if (state->step == wanted)
                return state->popover->currentPopover()->isShown();
            // The page may report the same step over several polls before it moves on. Acting once
            // per step keeps a repeated click from carrying it past the wanted one.
            if (state->step > 0 && state->askedAt != state->step) {
                state->askedAt = state->step;
                advance(state);
            }
            state->asking = true;
            // The state owns the popover and its page, so a callback holding the state strongly
            // would keep it alive from within; an answer that comes too late is dropped.
            const std::weak_ptr<TutorialState> weak = state;
            // Gives 0 while the page has not defined the function yet, which leads to no action
            // and another question.
            state->popover->viewController()->page()->runJavaScript(
                QStringLiteral("typeof tutorialStep === 'function' ? tutorialStep() : 0"),
                [weak](const QVariant &value) {
                    if (const auto strong = weak.lock()) {
                        strong->step = value.toInt();
                        strong->asking = false;
                    }
                });
            return false;
        },
        [state](QWidget *window) {
            // The popover has a window of its own, so the picture is cut from the screen over the
            // rectangle that covers both windows plus 10 points on each side. Grabbing the main
            // widget alone would miss the popover.
            QRect area = window->frameGeometry();
            if (VLPopover *popover = state->popover->currentPopover(); popover && popover->window())
                area = area.united(popover->window()->frameGeometry());
            area.adjust(-10, -10, 10, 10);
            const QPixmap picture = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            // Dismissed after the grab, so that it is still in the picture and does not stay for
            // the next shot.
            state->popover->dismiss();
            return picture;
        },
    };
}

}  // namespace

std::vector<GalleryShot> tutorialGalleryShots()
{
    std::vector<GalleryShot> shots;
    for (int step = 1; step <= 8; ++step)
        shots.push_back(stepShot(step));
    return shots;
}
