// The comparison graph page, offscreen, in a real web view: drawing a pair of 200-commit lanes
// after the page is ready, and appending a page of 50 earlier commits, which must paint only those
// 50 commits and leave every tile already painted untouched.

#include "Dispatch/DispatchQueue.h"
#include "History/VLComparisonGraphBranch.h"
#include "History/VLComparisonGraphChannel.h"
#include "History/VLComparisonGraphPageDelegate.h"
#include "History/VLComparisonGraphWebPage.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Draws lanes of made-up commits in a live web page and times each step until the page's own
// statistics show it. One Host, made on first use, holds the view, page and delegate for both
// benchmarks. Drawing calls go out through the page's channel, scripts read the statistics back,
// and the delegate hands over earlier commits when the page asks. Answers arrive through the Qt
// event loop, so each wait goes through spinUntil, which processes events until its condition
// holds and returns false once the time is up. The host must be gone before the application is.
bool spinUntil(const std::function<bool()> &condition, int milliseconds = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The same lane and number give the same SHA each time, which is how separately made runs link up.
// A lane prefix should not end in a digit: "f1" with 2 and "f" with 12 would hash the same text.
QString shaOf(const QString &lane, int index)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((lane + QString::number(index)).toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Commits number `from` (newest) down to `to` of a made-up lane, newest first.
VLComparisonGraphCommits run(const QString &lane, int from, int to)
{
    VLComparisonGraphCommits commits;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000);
    // Both ends are included, and `from` below `to` gives an empty list. The oldest commit still
    // names a parent outside the run: 250 down to 51 ends with parent 50, where a run from 50 down
    // to 1 carries on.
    for (int index = from; index >= to; --index)
        commits.push_back(VLComparisonGraphCommit::make(shaOf(lane, index), {shaOf(lane, index - 1)},
                                                        start.addSecs(index * 60),
                                                        QStringLiteral("Commit %1").arg(index)));
    return commits;
}

class AnsweringDelegate : public VLComparisonGraphPageDelegate {
public:
    void finishInit() override { ready = true; }
    void hover(const QString &, const std::optional<QString> &, double, double) override {}
    void clearHover() override {}
    void selectBranch(const QString &) override {}
    void selectCommit(const QString &, const std::optional<QString> &) override {}
    void selectRange(const QString &, const std::optional<QString> &, const std::optional<QString> &) override {}
    void showPopover(const QString &, double, double, double, double) override {}
    void performAction(int, double, double, double, double) override {}
    // Answers before returning, and hands over `next` once. After the reset further requests get
    // an empty optional, so a lane cannot grow by the same page twice.
    void commitsBefore(const QString &, const std::optional<QString> &, CommitsAnswer answer) override
    {
        ++requests;
        answer(next);
        next.reset();
    }

    bool ready = false;
    int requests = 0;
    std::optional<VLComparisonGraphCommits> next;
};

struct Host {
    Host() : page(new VLComparisonGraphWebPage(&view))
    {
        view.setPage(page);
        // Set before the page loads, so that finishInit, which the wait below depends on, has a
        // delegate to reach.
        page->graphChannel()->setDelegate(&delegate);
        view.resize(1200, 100);
        view.show();
        page->loadGraphPage();
        spinUntil([this] { return delegate.ready; }, 60000);
    }
    // Members are destroyed in reverse order, the delegate before the view, so the channel must
    // let go of it first.
    ~Host() { page->graphChannel()->setDelegate(nullptr); }

    // Makes an asynchronous script call look synchronous by processing events until the callback
    // has run. The result is the value of the script's last expression, so scripts run for their
    // effect end in `true`.
    QVariant evaluate(const QString &script)
    {
        QVariant result;
        bool answered = false;
        page->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            answered = true;
        });
        spinUntil([&] { return answered; });
        return result;
    }

    // Must stay above `page`, whose constructor takes the view's address.
    QWebEngineView view;
    VLComparisonGraphWebPage *page;
    AnsweringDelegate delegate;
};

// Filled on first use, because a widget needs the application to exist. main empties it by hand,
// since an object at this scope would otherwise outlive the application.
std::unique_ptr<Host> sharedHost;

// One page for every benchmark; it goes before the application does.
Host &host()
{
    if (!sharedHost)
        sharedHost = std::make_unique<Host>();
    return *sharedHost;
}

// Does not wait for the page; callers poll laneCountsAre. Lane order matters, as the counts come
// back with the current lane first.
void drawPair(Host &h, const VLComparisonGraphBranchPtr &current, const VLComparisonGraphBranchPtr &compare)
{
    h.page->graphChannel()->callPage(QStringLiteral("ComparisonGraph"), QStringLiteral("drawComparison"),
                                     QJsonArray{VLComparisonGraphChannel::laneValue(*current),
                                                VLComparisonGraphChannel::laneValue(*compare), QJsonArray()});
}

// A lane of made-up commits `from` (its tip) down to `to`, synced at commit `synced`.
VLComparisonGraphBranchPtr benchLane(const QString &name, const QString &prefix, int from, int to, int synced)
{
    return VLComparisonGraphBranch::make(QStringLiteral("refs/heads/") + name, name,
                                         *VLGitOID::fromSHA(shaOf(prefix, from)), shaOf(prefix, synced),
                                         run(prefix, from, to));
}

// Each check is a script round trip with its own nested wait. Anything but two lanes, such as a
// page that has drawn one, counts as not ready.
bool laneCountsAre(Host &h, int current, int compare)
{
    const QVariantList counts = h.evaluate(QStringLiteral("ComparisonGraphStats().laneCommitCounts")).toList();
    return counts.size() == 2 && counts[0].toInt() == current && counts[1].toInt() == compare;
}

void BM_DrawTwoLanesOf200Commits(benchmark::State &state)
{
    Host &h = host();
    const auto current = benchLane(QStringLiteral("feature"), QStringLiteral("f"), 200, 1, 190);
    const auto compare = benchLane(QStringLiteral("main"), QStringLiteral("m"), 200, 1, 200);
    double pageMilliseconds = 0;
    for (auto _ : state) {
        // Goes back to one empty lane first. Otherwise the 200 and 200 left by the previous
        // iteration would satisfy the wait at once, and the time would measure nothing. Manual
        // timing keeps this step out of the figure.
        h.page->graphChannel()->callPage(
            QStringLiteral("ComparisonGraph"), QStringLiteral("drawBranch"),
            QJsonArray{VLComparisonGraphChannel::laneValue(*VLComparisonGraphBranch::make(
                           QStringLiteral("empty"), QStringLiteral("empty"), current->OID(), std::nullopt, {})),
                       QJsonArray()});
        spinUntil(
            [&] { return h.evaluate(QStringLiteral("ComparisonGraphStats().laneCommitCounts.length")).toInt() == 1; });
        const auto started = std::chrono::steady_clock::now();
        drawPair(h, current, compare);
        if (!spinUntil([&] { return laneCountsAre(h, 200, 200); }))
            state.SkipWithError("the page did not draw the lanes");
        // Covers the draw call and the polling until the counts match, so it includes script round
        // trips; page_ms below is the page's own measure of the draw.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        pageMilliseconds += h.evaluate(QStringLiteral("ComparisonGraphStats().lastDrawMilliseconds")).toDouble();
    }
    // kAvgIterations divides the sum by the iterations: 50 ms over 10 of them is shown as 5.
    state.counters["page_ms"] = benchmark::Counter(pageMilliseconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DrawTwoLanesOf200Commits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Append50EarlierCommits(benchmark::State &state)
{
    Host &h = host();
    // Stops at commit 51, which leaves 50 to 1 for the page to ask for.
    const auto current = benchLane(QStringLiteral("feature"), QStringLiteral("f"), 250, 51, 240);
    const auto compare = benchLane(QStringLiteral("main"), QStringLiteral("m"), 200, 1, 200);
    double created = 0, touched = 0, repainted = 0;
    for (auto _ : state) {
        drawPair(h, current, compare);
        // An earlier iteration leaves the current lane at 250 commits, so the count must be seen
        // to fall to 200 before the tiles are marked.
        spinUntil([&] { return laneCountsAre(h, 200, 200); });
        // Every node drawn so far is marked; a mutation observer counts changes made to them.
        h.evaluate(QStringLiteral(
            "window.__before = ComparisonGraphStats().commitsPainted; window.__repaints = "
            "ComparisonGraphStats().tileRepaints; window.__touched = 0;"
            "document.querySelectorAll('.tile[data-painted]').forEach(function (n) { n.__old = true; });"
            "window.__observer && window.__observer.disconnect();"
            "window.__observer = new MutationObserver(function (records) { records.forEach(function (r) {"
            "  var n = r.target.closest ? r.target.closest('.tile') : null;"
            "  if ((n && n.__old) || Array.prototype.some.call(r.removedNodes, function (x) { return x.__old; })) "
            "window.__touched++; }); });"
            "window.__observer.observe(document.getElementById('content'), {attributes: true, childList: true, "
            "subtree: true}); true"));
        // Must be in place before the scroll, because the delegate answers a request on the spot
        // with whatever is here.
        h.delegate.next = run(QStringLiteral("f"), 50, 1);
        const auto started = std::chrono::steady_clock::now();
        // Negative offsets apply to a right-to-left scroller, where 0 is the right edge. The value
        // goes past the far left end and the browser clamps it there.
        h.evaluate(QStringLiteral("var s = document.getElementById('scroller'); s.scrollLeft = -s.scrollWidth; true"));
        if (!spinUntil([&] { return laneCountsAre(h, 250, 200); }))
            state.SkipWithError("the page did not append the commits");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        spinUntil([&] { return h.evaluate(QStringLiteral("window.__touched !== undefined")).toBool(); });
        // The page's statistics keep running, so only the difference counts: 400 painted before
        // and 450 after gives 50. The three figures are overwritten each time, so the counters
        // show the last iteration.
        created = h.evaluate(QStringLiteral("ComparisonGraphStats().commitsPainted - window.__before")).toDouble();
        touched = h.evaluate(QStringLiteral("window.__touched")).toDouble();
        repainted = h.evaluate(QStringLiteral("ComparisonGraphStats().tileRepaints - window.__repaints")).toDouble();
    }
    state.counters["commits_painted"] = created;
    state.counters["old_tiles_touched"] = touched;
    state.counters["tiles_repainted"] = repainted;
}
BENCHMARK(BM_Append50EarlierCommits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when the application is constructed, so this must come first. The two
    // web engine variables below are set only if empty, which lets the caller's own values stand.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("USE_TEMP_PREFS", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine needs shared contexts, and the attribute has effect only if set before the
    // application is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // Runs after the application has taken Qt's own options out of argv; otherwise they would be
    // reported as unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroys the view and page while the application still exists, and before the dispatch
    // queues are shut down.
    sharedHost.reset();
    vl::shutDownDispatch(10);
    return 0;
}
