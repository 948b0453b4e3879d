#pragma once

#include "GitFixture.h"
#include "TempDir.h"
#include "TestHttpServer.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

// Git LFS in the engine's tests: real repositories whose large files git-lfs stored, a bare remote
// that holds their objects (pushed through a file:// URL, which git-lfs serves with its standalone
// file transfer) and, for transfers with progress, a small Git LFS server over HTTP.

// Sets environment variables while it lives and puts the old values back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const QMap<QByteArray, QByteArray> &variables);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    struct Saved {
        QByteArray name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved;
};

// "work", a repository with git-lfs's filter in its own configuration ("*.bin" files go to Git LFS),
// and "remote.git", its bare origin reached through a file:// URL, which receives the objects on
// every push.
class GitLFSStore {
public:
    explicit GitLFSStore(const TempDir &temp);

    GitFixture remote;
    GitFixture work;

    // Commits the files (".bin" ones through Git LFS) and pushes the commit and its objects.
    QString commitAndPush(const QString &message, const QMap<QString, QByteArray> &files);
    // A clone of the remote made without the Git LFS filter: pointers in the work tree and an
    // empty local store; the filter is then set up in its configuration.
    GitFixture cloneWithoutObjects(const QString &path) const;
    // The pointer git keeps for the path at the revision.
    QByteArray pointerOf(const QString &revisionAndPath) const;
    // The object's file in a repository's local store.
    static QString objectPath(const GitFixture &repository, const QByteArray &pointer);
    // The remote's folder of objects.
    QString remoteObjectsFolder() const;

    // The git-lfs filter in the repository's own configuration ("git lfs install --local").
    static void installGitLFS(const GitFixture &repository);
};

// A Git LFS server over HTTP serving the objects of a folder laid out as git-lfs's store
// ("objects/aa/bb/<oid>"): the batch request, then one GET per object. A download can be held
// half way until the test releases it.
class LocalGitLFSServer {
public:
    explicit LocalGitLFSServer(QString objectsFolder);
    ~LocalGitLFSServer();

    // The URL to give git-lfs as "lfs.url".
    QString url() const { return http.baseUrl() + QStringLiteral("/lfs"); }
    // Downloads stop after half of their content until release().
    void holdDownloads();
    void release();
    // Waits until a held download has sent its first half; false after the timeout.
    bool waitUntilHeld(double timeoutSeconds = 10.0);
    int downloadCount() const;
    int batchCount() const;

private:
    QString folder;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool held = false;
    // Last, so that the server has stopped before what its handlers use goes.
    TestHttpServer http;
};
