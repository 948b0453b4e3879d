#pragma once

#include "GitEngine/VLExclusiveGitConnection.h"

#include "GitEngineTestSupport.h"
#include "TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <mutex>
#include <utility>
#include <vector>

// Points HOME and XDG_DATA_HOME at folders inside the test's own temporary folder while it lives,
// so that the Trash the engine uses is the test's, never the user's.
class ScopedHomeFolders {
public:
    explicit ScopedHomeFolders(const TempDir &temp)
        : home(temp.filePath(QStringLiteral("home"))), dataHome(temp.filePath(QStringLiteral("home/.local/share"))),
          savedHome(qgetenv("HOME")), savedDataHome(qgetenv("XDG_DATA_HOME")), hadDataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        QDir().mkpath(dataHome);
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    }
    ~ScopedHomeFolders()
    {
        qputenv("HOME", savedHome);
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", savedDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    ScopedHomeFolders(const ScopedHomeFolders &) = delete;
    ScopedHomeFolders &operator=(const ScopedHomeFolders &) = delete;

    QString trashPath() const { return dataHome + QStringLiteral("/Trash"); }
    // Points XDG_DATA_HOME somewhere else for the rest of the test.
    void setDataHome(const QString &path) const { qputenv("XDG_DATA_HOME", QFile::encodeName(path)); }

private:
    QString home;
    QString dataHome;
    QByteArray savedHome;
    QByteArray savedDataHome;
    bool hadDataHome;
};

// The work of one exclusive operation of the repository, as the program runs it: admitted by the
// repository's queue, on a new exclusive connection's scheduler.
template <class Block>
auto exclusively(const VLRepositoryPtr &repository, Block block)
{
    return repository->createExclusiveOperation(std::move(block));
}

// The update kinds a connection sent, in order.
class UpdateLog {
public:
    void follow(const VLExclusiveGitConnectionPtr &connection)
    {
        for (const VLGitConnectionUpdate kind : {VLGitConnectionUpdate::WorkingDirectory, VLGitConnectionUpdate::HEAD,
                                                 VLGitConnectionUpdate::Branches}) {
            connection->updateSignal(kind).subscribeNext([this, kind](const VLGitConnectionRef &) {
                std::lock_guard lock(mutex);
                sent.push_back(kind);
            });
        }
    }
    std::vector<VLGitConnectionUpdate> kinds() const
    {
        std::lock_guard lock(mutex);
        return sent;
    }

private:
    mutable std::mutex mutex;
    std::vector<VLGitConnectionUpdate> sent;
};
