#pragma once

#include "GitEngine/VLGitConnection.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The update subjects connections sent on, in the order they sent them ("HEAD",
// "workingDirectory", …). Connections send on their own schedulers, so the log is locked; it stops
// listening when it goes.
class UpdateLog {
public:
    UpdateLog() = default;
    explicit UpdateLog(const VLGitConnectionPtr &connection) { follow(connection); }

    void follow(const VLGitConnectionPtr &connection)
    {
        for (int kind = 0; kind < VLGitConnectionUpdateCount; ++kind) {
            subscriptions.emplace_back(connection->updateSignal(VLGitConnectionUpdate(kind))
                                           .subscribeNext([state = state, kind](const VLGitConnectionRef &) {
                                               const std::lock_guard<std::mutex> lock(state->mutex);
                                               state->sent.push_back(VLGitConnectionUpdate(kind));
                                           }));
        }
    }
    std::vector<VLGitConnectionUpdate> kinds() const
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        return state->sent;
    }
    QStringList sent() const
    {
        static const char *const names[VLGitConnectionUpdateCount] = {
            "workingDirectory", "HEAD", "branches", "remote", "pushCompleted", "pullCompleted", "fetchCompleted"};
        QStringList result;
        for (const VLGitConnectionUpdate kind : kinds())
            result << QString::fromLatin1(names[int(kind)]);
        return result;
    }
    std::string text() const { return sent().join(QStringLiteral(", ")).toStdString(); }

private:
    struct State {
        std::mutex mutex;
        std::vector<VLGitConnectionUpdate> sent;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::vector<rx::ScopedDisposable> subscriptions;
};

// Counts the values a connection sends on one of its update subjects.
struct UpdateCounter {
    UpdateCounter(const VLGitConnectionPtr &connection, VLGitConnectionUpdate kind)
        : subscription(
            connection->updateSignal(kind).subscribeNext([count = count](const VLGitConnectionRef &) { ++*count; }))
    {}
    int value() const { return count->load(); }
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    rx::ScopedDisposable subscription;
};
