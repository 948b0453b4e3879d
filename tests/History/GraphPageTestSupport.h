#pragma once

#include "History/VLComparisonGraphChannel.h"
#include "History/VLComparisonGraphPageDelegate.h"
#include "History/VLComparisonGraphWebPage.h"

#include <QJsonValue>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWebEngineView>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Runs the script on the page and waits for its value.
QVariant evaluateOnPage(QWebEnginePage *page, const QString &script);

// A page delegate that records what the page asked for, as one line per call ("selectCommit
// refs/heads/main <sha>"), and answers requests for earlier commits with what the test queued
// (an answer of nothing when the queue is empty, or drops the request when told to).
class RecordingPageDelegate : public VLComparisonGraphPageDelegate {
public:
    void finishInit() override { record(QStringLiteral("finishInit")); }
    void hover(const QString &branchName, const std::optional<QString> &sha, double x, double y) override;
    void clearHover() override { record(QStringLiteral("clearHover")); }
    void selectBranch(const QString &branchName) override { record(QStringLiteral("selectBranch ") + branchName); }
    void selectCommit(const QString &branchName, const std::optional<QString> &sha) override;
    void selectRange(const QString &branchName, const std::optional<QString> &fromSHA,
                     const std::optional<QString> &toSHA) override;
    void showPopover(const QString &action, double left, double top, double width, double height) override;
    void performAction(int action, double left, double top, double width, double height) override;
    void commitsBefore(const QString &branchName, const std::optional<QString> &beforeSHA,
                       CommitsAnswer answer) override;

    int count(const QString &prefix) const;

    QStringList calls;
    // Answers for the coming requests, in order; nothing left: the page is told there is nothing to add.
    std::deque<std::optional<VLComparisonGraphCommits>> answers;
    // Requests are dropped without an answer.
    bool dropRequests = false;

private:
    void record(const QString &line) { calls.append(line); }
};

// The bundled graph page in a web view of its own, its channel wired to a recording delegate.
class GraphPageHost {
public:
    GraphPageHost(int width = 900, int height = 100);
    ~GraphPageHost();

    // Loads the page and waits until it said it is ready.
    bool loadAndWaitForInit();
    // Runs the script and waits for its value.
    QVariant evaluate(const QString &script);
    // The centre of the element the selector finds, in the view's pixels; nothing when none is found.
    std::optional<QPoint> centerOf(const QString &selector);
    // The centre of a commit's dot, in the view's pixels.
    std::optional<QPoint> commitCentre(const QString &laneName, const QString &sha);
    // The page's figures (commit nodes made, draws, commits per lane...).
    QVariantMap stats();

    QWebEngineView view;
    VLComparisonGraphWebPage *page;
    RecordingPageDelegate delegate;
};
