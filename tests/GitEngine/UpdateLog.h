#pragma once

#include "GitEngine/VLGitConnection.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// The update subjects a connection sent on, in the order it sent them ("HEAD", "workingDirectory",
// …). The connection sends on its own scheduler, so the log is locked.
class UpdateLog {
public:
    explicit UpdateLog(const VLGitConnectionPtr &connection)
    {
        static const char *const names[VLGitConnectionUpdateCount] = {"workingDirectory", "HEAD", "branches", "remote",
                                                                      "pushCompleted", "pullCompleted", "fetchCompleted"};
        for (int kind = 0; kind < VLGitConnectionUpdateCount; ++kind) {
            const QString name = QString::fromLatin1(names[kind]);
            subscriptions.emplace_back(connection->updateSignal(VLGitConnectionUpdate(kind)).subscribeNext([state = state, name](const VLGitConnectionRef &) {
                const std::lock_guard<std::mutex> lock(state->mutex);
                state->sent << name;
            }));
        }
    }
    QStringList sent() const
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        return state->sent;
    }
    std::string text() const { return sent().join(QStringLiteral(", ")).toStdString(); }

private:
    struct State {
        mutable std::mutex mutex;
        QStringList sent;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::vector<rx::ScopedDisposable> subscriptions;
};
