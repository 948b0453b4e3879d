// The diff and changes views, offscreen: the first paint of a 20,000-line diff (view made, lines
// measured, the first screen painted), painting one more screen of it as it scrolls, what picking a
// line redraws, and opening the changed-file table of 100,000 files (which prepares no diff until a
// row is drawn).
#include "Changes/VLChangedFileListViewController.h"
#include "Changes/VLChangedFileTableModel.h"
#include "Changes/VLChangesSnapshot.h"
#include "Changes/VLChangesViewModel.h"
#include "Diff/VLGutterSelectionModel.h"
#include "Diff/VLTextDiffGutterView.h"
#include "Diff/VLTextDiffView.h"
#include "Diff/VLTextDiffViewTextView.h"
#include "GitEngine/VLGitHandles.h"
#include "SavedState/VLUsageTracker.h"
#include "SavedState/VLUserDefaults.h"
#include "VLInMemoryUserDefaults.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>

#include <git2.h>

namespace {

// Times offscreen paints of a large diff and the opening of a table of many changed files. The
// three diff benchmarks share one diff, built on first use, and each makes its own view, sized to
// the full height of the text so that a screen can be painted from any offset without a scroll
// area. The table benchmark keeps one setup, whose model is given its snapshot by hand, and makes
// a new controller for each iteration. Counters put line, redraw and file counts beside the times.
constexpr int lineCount = 20000;
constexpr int screenHeight = 800;
constexpr int screenWidth = 1000;

std::shared_ptr<VLTextDiffViewModel> largeDiff()
{
    QByteArray oldText;
    QByteArray newText;
    for (int line = 0; line < lineCount; ++line) {
        const QByteArray text = "    line " + QByteArray::number(line) + " of the file, with some words after it;\n";
        oldText += text;
        newText += line % 4 == 0 ? "    changed " + text.mid(4) : text;
    }
    git_patch *patch = nullptr;
    git_patch_from_buffers(&patch, oldText.constData(), size_t(oldText.size()), "a", newText.constData(),
                           size_t(newText.size()), "b", nullptr);
    // Declared after the two texts, so it is destroyed before them, and only once the view model
    // has been constructed from the patch.
    VLGitOwned<git_patch> owned(patch);
    return std::make_shared<VLTextDiffViewModel>(patch);
}

// The first call builds the diff. The benchmarks call this before their timed loops, so the cost
// of building it is in none of their figures.
const std::shared_ptr<VLTextDiffViewModel> &sharedDiff()
{
    static const auto diff = largeDiff();
    return diff;
}

// Renders the strip of the view that starts at `top` into the image's top left corner. The image
// is static, so its allocation is paid once and not per paint.
void paintScreen(QWidget &view, int top)
{
    static QImage canvas(screenWidth, screenHeight, QImage::Format_ARGB32_Premultiplied);
    view.render(&canvas, QPoint(), QRegion(0, top, screenWidth, screenHeight));
}

void BM_TextDiffFirstPaint(benchmark::State &state)
{
    const auto &diff = sharedDiff();
    for (auto _ : state) {
        // Making and destroying the view both fall inside the iteration, as does asking for the
        // text height that the resize needs.
        VLTextDiffView view(diff, nullptr);
        view.resize(screenWidth, int(view.textView()->textHeight()));
        paintScreen(view, 0);
        benchmark::DoNotOptimize(view.textView()->lastPaintedLineCount());
    }
    state.counters["lines"] = double(diff->lines().size());
}
BENCHMARK(BM_TextDiffFirstPaint)->Unit(benchmark::kMillisecond);

void BM_TextDiffScrollOnePage(benchmark::State &state)
{
    VLTextDiffView view(sharedDiff(), nullptr);
    // The height is asked for before the loop, so this figure leaves out the work that the first
    // paint benchmark includes.
    view.resize(screenWidth, int(view.textView()->textHeight()));
    // Whole screens only; a partial last one is not visited. The text must fill at least one
    // screen, since `pages` is a divisor below. A height of 2,500 gives 3 pages, painted from 800,
    // 1,600, 0, 800 and so on.
    const int pages = view.height() / screenHeight;
    int page = 1;
    for (auto _ : state) {
        paintScreen(view, (page % pages) * screenHeight);
        ++page;
    }
    // The count left by the last paint, not a sum over the iterations.
    state.counters["painted lines"] = double(view.textView()->lastPaintedLineCount());
}
BENCHMARK(BM_TextDiffScrollOnePage)->Unit(benchmark::kMillisecond);

void BM_PickOneLine(benchmark::State &state)
{
    VLTextDiffView view(sharedDiff(), nullptr);
    view.resize(screenWidth, int(view.textView()->textHeight()));
    VLGutterSelectionModel &gutter = view.gutterView()->selectionModel();
    gutter.setSelectable(true);
    gutter.setBoundsSize(QSizeF(100, view.height()));
    size_t redrawn = 0;
    // Counts calls of the handler, whatever rectangle each call passes. The counter below divides
    // them by the clicks.
    gutter.setNeedsDisplayHandler([&](const QRectF &) { ++redrawn; });
    gutter.setSelectionChangedHandler([](const VLTextDiffLineSet &) {});
    // The height of the click is taken from the text view and used in the gutter, so it relies on
    // both having the same vertical coordinates. x = 20 lies within the 100 wide bounds set above.
    const double y =
        view.textView()->usedRectForCharacterRange(sharedDiff()->lines()[2]->substringRange()).center().y();
    size_t clicks = 0;
    for (auto _ : state) {
        gutter.mouseDown(QPointF(20, y), false);
        ++clicks;
    }
    state.counters["rows redrawn per pick"] = double(redrawn) / double(clicks);
}
BENCHMARK(BM_PickOneLine)->Unit(benchmark::kMicrosecond);

// ---- The changed-file table

constexpr int fileCount = 100000;

// The folder is declared first and so destroyed last, after the model and repository that use it.
struct TableSetup {
    QTemporaryDir folder;
    VLRepositoryPtr repository;
    std::shared_ptr<VLUsageTracker> tracker;
    VLChangesViewModelPtr model;

    TableSetup()
    {
        git_repository *made = nullptr;
        git_repository_init(&made, QFile::encodeName(folder.filePath(QStringLiteral("repo"))).constData(), 0);
        // Only the repository on disk is wanted here; VLRepository is then created from its path.
        git_repository_free(made);
        repository = VLRepository::create(QUrl::fromLocalFile(folder.filePath(QStringLiteral("repo"))));
        VLUsageTracker::Environment trackerEnvironment;
        trackerEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        trackerEnvironment.scheduler = std::make_shared<rx::TestScheduler>();
        tracker = VLUsageTracker::create(rx::Signal<rx::Signal<VLUsageTracker::CloneProgress>>::never(),
                                         QDateTime::currentDateTime(), trackerEnvironment);
        VLChangesViewModel::Inputs inputs;
        inputs.repository = repository;
        inputs.localCommitsSignal = rx::Signal<VLSharedComparisonGraphCommits>::never();
        inputs.currentBranchSignal = rx::Signal<std::optional<VLGitBranch>>::never();
        inputs.currentBranchNameSignal = rx::Signal<QString>::just(QStringLiteral("main"));
        inputs.usageTracker = tracker;
        inputs.syncCommand = [] { return rx::Signal<rx::Unit>::empty(); };
        inputs.userSignal = rx::Signal<APIUserPtr>::never();
        VLChangesViewModel::Environment environment;
        auto store = std::make_shared<VLInMemoryUserDefaults>();
        environment.store = store;
        environment.preferences = std::make_shared<VLUserDefaults>(store);
        // With no status ever delivered, the model's files come only from the snapshot applied at
        // the end of this constructor.
        environment.readStatus = [] { return rx::Signal<std::vector<VLGitStatusItem>>::never(); };
        // Diffs are never loaded for real: a loader that never answers shows what asks for them.
        environment.diffLoader = [](const VLGitStatusItem &) { return rx::Signal<VLDiffViewModelPtr>::never(); };
        model = VLChangesViewModel::create(inputs, environment);
        const VLFileSelectionCommand command = model->selectionCommand();
        auto usage = tracker;
        auto loader = environment.diffLoader;
        // The factory holds its command, tracker and loader by value, so it does not depend on
        // this constructor's locals. File models get the same silent loader as the model's
        // environment.
        VLChangesSnapshot::FileFactory makeFile =
            [command, usage, loader](const VLGitStatusItem &item, const rx::Signal<VLSelectionPtr> &selection) {
                return std::make_shared<VLWorkingDirectoryFileViewModel>(item, selection, command, usage, loader);
            };
        std::vector<VLGitStatusItem> items;
        items.reserve(fileCount);
        for (int index = 0; index < fileCount; ++index) {
            // Index 1234 gives "Folder234/File1234.txt": 100 files in each of 1,000 folders, with
            // no path repeated, as the index is in the file name.
            const QByteArray path =
                "Folder" + QByteArray::number(index % 1000) + "/File" + QByteArray::number(index) + ".txt";
            // The delta only points at the path's bytes, so `path` must outlive the withDeltas
            // call. Equal old and new paths make this a modification in place, not a rename.
            git_diff_delta delta{};
            delta.status = GIT_DELTA_MODIFIED;
            delta.old_file.path = path.constData();
            delta.new_file.path = path.constData();
            items.push_back(*VLGitStatusItem::withDeltas(repository, nullptr, &delta));
        }
        model->applySnapshot(VLChangesSnapshot::make(model->snapshot().get(), items, 1, makeFile));
        model->setActive(true);
    }
};

void BM_ChangedFileTableOpen(benchmark::State &state)
{
    // Static because the library may call this function several times while it settles on an
    // iteration count; the 100,000 files are then made once, outside the timed loop.
    static TableSetup setup;
    int followed = 0;
    for (auto _ : state) {
        VLChangedFileListViewController controller(setup.model);
        QWidget *view = controller.view();
        view->resize(400, 700);
        QImage canvas(400, 700, QImage::Format_ARGB32_Premultiplied);
        view->render(&canvas);
        // Read after the paint, while the controller still exists. Each iteration overwrites it,
        // so the counter shows the last one.
        followed = controller.tableModel()->followedFileCount();
    }
    state.counters["files"] = double(setup.model->sortedChangedFileKeys().get().size());
    state.counters["files prepared"] = double(followed);
}
BENCHMARK(BM_ChangedFileTableOpen)->Unit(benchmark::kMillisecond);

}  // namespace
