#pragma once

#include "History/VLComparisonGraphButton.h"
#include "History/VLComparisonGraphPageDelegate.h"
#include "History/VLComparisonGraphPageSink.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <vector>

// The one object the graph page sees over the web channel (as "graph"). The page's calls arrive as
// invokable methods and go to the delegate; calls for the page leave as the pageCall signal with
// JSON arguments, which the page's bridge script dispatches by name. A request for earlier commits
// carries an id and is answered exactly once: with the delegate's first answer, or with nothing
// when the delegate drops the request unanswered or there is no delegate.
class VLComparisonGraphChannel : public QObject, public VLComparisonGraphPageSink {
    Q_OBJECT
public:
    explicit VLComparisonGraphChannel(QObject *parent = nullptr);

    // Not owned; may be null (the page is then answered with nothing).
    void setDelegate(VLComparisonGraphPageDelegate *delegate) { m_delegate = delegate; }
    VLComparisonGraphPageDelegate *delegate() const { return m_delegate; }

    void callPage(const QString &object, const QString &function, const QJsonArray &arguments) override;

    // The values as the page reads them: a lane's name, displayName, syncedSHA (left out when
    // absent) and commits; a commit's sha, date and parentSHAs; a button's seven fields (icon and
    // title left out when absent).
    static QJsonObject laneValue(const VLComparisonGraphBranch &lane);
    static QJsonArray commitValues(const VLComparisonGraphCommits &commits);
    static QJsonObject commitValue(const VLComparisonGraphCommit &commit);
    static QJsonArray buttonValues(const std::vector<VLComparisonGraphButton> &buttons);

    // The page's calls.
    Q_INVOKABLE void finishInit(const QJsonValue &value);
    Q_INVOKABLE void getCommitsBefore(int requestID, const QString &branchName, const QJsonValue &beforeSHA);
    Q_INVOKABLE void hover(const QString &branchName, const QJsonValue &sha, double x, double y);
    Q_INVOKABLE void clearHover();
    Q_INVOKABLE void selectBranch(const QString &branchName);
    Q_INVOKABLE void selectCommit(const QString &branchName, const QJsonValue &sha);
    Q_INVOKABLE void selectRange(const QString &branchName, const QJsonValue &fromSHA, const QJsonValue &toSHA);
    Q_INVOKABLE void showPopover(const QString &action, double left, double top, double width, double height);
    Q_INVOKABLE void performAction(int action, double left, double top, double width, double height);

Q_SIGNALS:
    void pageCall(const QString &object, const QString &function, const QJsonArray &arguments);

private:
    void answer(int requestID, const std::optional<VLComparisonGraphCommits> &commits);

    VLComparisonGraphPageDelegate *m_delegate = nullptr;
};
