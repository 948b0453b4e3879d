/*
 * Carries calls both ways between the page and native code. Outgoing calls become the pageCall
 * signal with JSON arguments, and the static helpers build those values from commits, lanes and
 * buttons. Incoming calls go to the delegate, with JSON texts turned into optionals, and are
 * dropped while no delegate is set. The exception is getCommitsBefore, which owes the page a
 * reply: it comes later through answer(), matched by the request ID.
 */
#include "History/VLComparisonGraphChannel.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

namespace {

// A text argument from the page: nothing for a missing or null value.
std::optional<QString> optionalText(const QJsonValue &value)
{
    // An empty string counts as text; a number or an object gives nothing, just as null does.
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

// Sends the answer of one request once; a request dropped unanswered is answered with nothing when
// its last copy goes, so the page never waits for ever.
class PendingAnswer {
public:
    PendingAnswer(VLComparisonGraphChannel *channel, int requestID,
                  std::function<void(int, const std::optional<VLComparisonGraphCommits> &)> send)
        : m_channel(channel), m_requestID(requestID), m_send(std::move(send))
    {}
    // Does nothing if an answer has already gone out, because send() lets only the first one
    // through.
    ~PendingAnswer() { send(std::nullopt); }
    // A copy would have its own answered flag and send a second answer when destroyed, so holders
    // share one object through a shared pointer.
    PendingAnswer(const PendingAnswer &) = delete;
    PendingAnswer &operator=(const PendingAnswer &) = delete;

    void send(const std::optional<VLComparisonGraphCommits> &commits)
    {
        if (m_answered)
            return;
        // Marked before the channel is checked, so the request counts as settled even when the
        // channel is gone and nothing can be sent.
        m_answered = true;
        QPointer<VLComparisonGraphChannel> channel = m_channel;
        if (!channel)
            return;
        // The answer goes out on the channel's thread.
        QMetaObject::invokeMethod(channel.data(), [channel, send = m_send, requestID = m_requestID, commits] {
            if (channel)
                send(requestID, commits);
        });
    }

private:
    QPointer<VLComparisonGraphChannel> m_channel;
    int m_requestID;
    std::function<void(int, const std::optional<VLComparisonGraphCommits> &)> m_send;
    bool m_answered = false;
};

}  // namespace

VLComparisonGraphChannel::VLComparisonGraphChannel(QObject *parent) : QObject(parent)
{}

void VLComparisonGraphChannel::callPage(const QString &object, const QString &function, const QJsonArray &arguments)
{
    Q_EMIT pageCall(object, function, arguments);
}

QJsonObject VLComparisonGraphChannel::commitValue(const VLComparisonGraphCommit &commit)
{
    QJsonObject value;
    value.insert(QStringLiteral("sha"), commit.sha());
    value.insert(QStringLiteral("date"), commit.date());
    value.insert(QStringLiteral("parentSHAs"), QJsonArray::fromStringList(commit.parentSHAs()));
    // The key is left out when there is no value, rather than set to null.
    if (const std::optional<QString> PR = commit.PR())
        value.insert(QStringLiteral("PR"), *PR);
    return value;
}

QJsonArray VLComparisonGraphChannel::commitValues(const VLComparisonGraphCommits &commits)
{
    QJsonArray values;
    // Keeps the list's order, so a caller that needs another order must arrange it first. The
    // entries must not be null.
    for (const VLComparisonGraphCommitPtr &commit : commits)
        values.append(commitValue(*commit));
    return values;
}

QJsonObject VLComparisonGraphChannel::laneValue(const VLComparisonGraphBranch &lane)
{
    QJsonObject value;
    value.insert(QStringLiteral("name"), lane.name());
    value.insert(QStringLiteral("displayName"), lane.displayName());
    // A lane that has no synced SHA lacks the key here, while the bridge's setSyncedSHA call sends
    // null for the same state.
    if (lane.syncedSHA())
        value.insert(QStringLiteral("syncedSHA"), *lane.syncedSHA());
    value.insert(QStringLiteral("commits"), commitValues(lane.commits()));
    return value;
}

QJsonArray VLComparisonGraphChannel::buttonValues(const std::vector<VLComparisonGraphButton> &buttons)
{
    QJsonArray values;
    for (const VLComparisonGraphButton &button : buttons) {
        QJsonObject value;
        value.insert(QStringLiteral("text"), button.text());
        // The action travels as its enum number, and performAction takes such a number back, so
        // renumbering the enum changes what the page and the bridge exchange.
        value.insert(QStringLiteral("action"), static_cast<int>(button.action()));
        value.insert(QStringLiteral("direction"), button.direction());
        value.insert(QStringLiteral("dropdown"), button.dropdown());
        value.insert(QStringLiteral("disabled"), button.disabled());
        if (button.icon())
            value.insert(QStringLiteral("icon"), *button.icon());
        if (button.title())
            value.insert(QStringLiteral("title"), *button.title());
        values.append(value);
    }
    return values;
}

void VLComparisonGraphChannel::answer(int requestID, const std::optional<VLComparisonGraphCommits> &commits)
{
    // Null tells the page that no answer could be given; an empty array means the request
    // succeeded and found no commits.
    callPage(QStringLiteral("BranchDelegate"), QStringLiteral("answer"),
             QJsonArray{requestID, commits ? QJsonValue(commitValues(*commits)) : QJsonValue(QJsonValue::Null)});
}

void VLComparisonGraphChannel::finishInit(const QJsonValue &)
{
    if (m_delegate)
        m_delegate->finishInit();
}

void VLComparisonGraphChannel::getCommitsBefore(int requestID, const QString &branchName, const QJsonValue &beforeSHA)
{
    // Made before the delegate is checked, so that the early return also produces an answer. The
    // captured channel pointer is used only after PendingAnswer has found the channel alive.
    auto pending = std::make_shared<PendingAnswer>(
        this, requestID,
        [this](int id, const std::optional<VLComparisonGraphCommits> &commits) { answer(id, commits); });
    if (!m_delegate)
        return;  // the pending answer goes out with nothing as it is dropped
    // Copies of the callback share one pending answer. If the delegate drops them all without
    // calling, the last one to go sends null; if it calls twice, the second call is ignored.
    m_delegate->commitsBefore(branchName, optionalText(beforeSHA),
                              [pending](std::optional<VLComparisonGraphCommits> commits) { pending->send(commits); });
}

void VLComparisonGraphChannel::hover(const QString &branchName, const QJsonValue &sha, double x, double y)
{
    // A missing SHA is passed on as no value, and the delegate decides what that means; the same
    // holds for the selection calls below.
    if (m_delegate)
        m_delegate->hover(branchName, optionalText(sha), x, y);
}

void VLComparisonGraphChannel::clearHover()
{
    if (m_delegate)
        m_delegate->clearHover();
}

void VLComparisonGraphChannel::selectBranch(const QString &branchName)
{
    if (m_delegate)
        m_delegate->selectBranch(branchName);
}

void VLComparisonGraphChannel::selectCommit(const QString &branchName, const QJsonValue &sha)
{
    if (m_delegate)
        m_delegate->selectCommit(branchName, optionalText(sha));
}

void VLComparisonGraphChannel::selectRange(const QString &branchName, const QJsonValue &fromSHA,
                                           const QJsonValue &toSHA)
{
    if (m_delegate)
        m_delegate->selectRange(branchName, optionalText(fromSHA), optionalText(toSHA));
}

void VLComparisonGraphChannel::showPopover(const QString &action, double left, double top, double width, double height)
{
    if (m_delegate)
        m_delegate->showPopover(action, left, top, width, height);
}

void VLComparisonGraphChannel::performAction(int action, double left, double top, double width, double height)
{
    // The number is forwarded unchecked; telling known actions from unknown ones is left to the
    // delegate.
    if (m_delegate)
        m_delegate->performAction(action, left, top, width, height);
}
