/*
 * Records what the graph page asks for and runs scripts on the page, so a test can drive it and
 * check both directions. GraphPageHost connects the page's channel to the recording delegate,
 * loads the page and waits for the "finishInit" line. After that the page's requests pile up in
 * `calls`, where count() finds them by prefix. Questions to the page go through evaluateOnPage(),
 * which turns the asynchronous answer into a return value.
 */
#include "GraphPageTestSupport.h"

#include "Waiting.h"

#include <QJsonDocument>

namespace {

// A missing SHA gets a visible word, so it can't be mistaken for an empty one in a recorded line.
QString text(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("(none)");
}

}  // namespace

void RecordingPageDelegate::hover(const QString &branchName, const std::optional<QString> &sha, double x, double y)
{
    // Numbers use QString's default format, without trailing zeros: x = 12.5 and y = 40.0 end the
    // line as "12.5 40".
    record(QStringLiteral("hover %1 %2 %3 %4").arg(branchName, text(sha)).arg(x).arg(y));
}

void RecordingPageDelegate::selectCommit(const QString &branchName, const std::optional<QString> &sha)
{
    record(QStringLiteral("selectCommit %1 %2").arg(branchName, text(sha)));
}

void RecordingPageDelegate::selectRange(const QString &branchName, const std::optional<QString> &fromSHA,
                                        const std::optional<QString> &toSHA)
{
    record(QStringLiteral("selectRange %1 %2 %3").arg(branchName, text(fromSHA), text(toSHA)));
}

void RecordingPageDelegate::showPopover(const QString &action, double left, double top, double width, double height)
{
    record(QStringLiteral("showPopover %1 %2 %3 %4 %5").arg(action).arg(left).arg(top).arg(width).arg(height));
}

void RecordingPageDelegate::performAction(int action, double left, double top, double width, double height)
{
    record(QStringLiteral("performAction %1 %2 %3 %4 %5").arg(action).arg(left).arg(top).arg(width).arg(height));
}

void RecordingPageDelegate::commitsBefore(const QString &branchName, const std::optional<QString> &beforeSHA,
                                          CommitsAnswer answer)
{
    // Recorded before the drop check, so a test can still count requests that get no answer.
    record(QStringLiteral("commitsBefore %1 %2").arg(branchName, text(beforeSHA)));
    if (dropRequests)
        return;
    // Stays empty when nothing is queued, which gives the page the same answer as a queued
    // nullopt. The answer is delivered before this method returns.
    std::optional<VLComparisonGraphCommits> commits;
    if (!answers.empty()) {
        commits = answers.front();
        answers.pop_front();
    }
    answer(commits);
}

// Matches by the start of the line: "select" counts branches, commits and ranges together, and a
// branch name at the end also matches longer names that begin with it.
int RecordingPageDelegate::count(const QString &prefix) const
{
    int found = 0;
    for (const QString &call : calls)
        found += call.startsWith(prefix) ? 1 : 0;
    return found;
}

// The page is created as a child of `view`, so `view` has to be declared before `page` in the
// class.
GraphPageHost::GraphPageHost(int width, int height) : page(new VLComparisonGraphWebPage(&view))
{
    view.setPage(page);
    page->graphChannel()->setDelegate(&delegate);
    view.resize(width, height);
    view.show();
}

GraphPageHost::~GraphPageHost()
{
    // Members are destroyed in reverse order, the delegate before the view that owns the page.
    // Detaching it here keeps the channel from calling a delegate that is gone.
    page->graphChannel()->setDelegate(nullptr);
}

bool GraphPageHost::loadAndWaitForInit()
{
    page->loadGraphPage();
    // Looks at all calls recorded so far, so clear `calls` before using this to wait for a second
    // load.
    return waitUntil([this] { return delegate.count(QStringLiteral("finishInit")) > 0; }, 60.0);
}

QVariant evaluateOnPage(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool answered = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        answered = true;
    });
    // When no answer comes in time, the result is an invalid QVariant, which the callers below
    // turn into an empty list or map.
    waitUntil([&] { return answered; }, 30.0);
    return result;
}

QVariant GraphPageHost::evaluate(const QString &script)
{
    return evaluateOnPage(page, script);
}

std::optional<QPoint> GraphPageHost::centerOf(const QString &selector)
{
    // JSON does the quoting: the selector is written as a one-element array and the brackets are
    // cut off, so [".dot"] becomes the script literal ".dot". Quotes inside a selector are escaped
    // on the way.
    const QVariant box =
        evaluate(QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return null;"
                                "var r=e.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
                     .arg(QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact))
                              .mid(1)
                              .chopped(1)));
    const QVariantList values = box.toList();
    if (values.size() != 2)
        return std::nullopt;
    return QPoint(qRound(values[0].toDouble()), qRound(values[1].toDouble()));
}

std::optional<QPoint> GraphPageHost::commitCentre(const QString &laneName, const QString &sha)
{
    // Here the brackets stay, because apply() takes the arguments as an array: ["main","<sha>"]
    // becomes a call with two arguments.
    const QString arguments =
        QString::fromUtf8(QJsonDocument(QJsonArray{laneName, sha}).toJson(QJsonDocument::Compact));
    const QVariantList values =
        evaluate(QStringLiteral("ComparisonGraphCommitCentre.apply(null, %1)").arg(arguments)).toList();
    // An answer that is not a pair, such as null, gives an empty list and so no point.
    if (values.size() != 2)
        return std::nullopt;
    return QPoint(qRound(values[0].toDouble()), qRound(values[1].toDouble()));
}

QVariantMap GraphPageHost::stats()
{
    return evaluate(QStringLiteral("ComparisonGraphStats()")).toMap();
}
