/*
 * Builds real Git LFS repositories and a small HTTP server for tests to transfer from. A store
 * pushes commits and their objects from a work repository to a bare remote, and the server can
 * then read that remote's object folder. git-lfs first posts a batch request, gets a link for each
 * object and fetches it with a GET. Handlers and the test share two flags, guarded by one mutex
 * and signalled through one condition variable. A test calls holdDownloads() before the transfer,
 * then waitUntilHeld(), then release().
 */
#include "GitLFSTestSupport.h"

#include "GitEngine/VLGitLFSPointer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>

ScopedEnvironment::ScopedEnvironment(const QMap<QByteArray, QByteArray> &variables)
{
    for (auto entry = variables.begin(); entry != variables.end(); ++entry) {
        // The old value is read before it is overwritten. The separate flag is needed because
        // qgetenv returns an empty array both for an unset variable and for an empty one.
        saved.push_back(
            {entry.key(), qgetenv(entry.key().constData()), qEnvironmentVariableIsSet(entry.key().constData())});
        qputenv(entry.key().constData(), entry.value());
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    for (auto entry = saved.rbegin(); entry != saved.rend(); ++entry) {
        if (entry->wasSet)
            qputenv(entry->name.constData(), entry->value);
        else
            qunsetenv(entry->name.constData());
    }
}

// ---- GitLFSStore

GitLFSStore::GitLFSStore(const TempDir &temp)
    : remote(GitFixture::init(temp.filePath(QStringLiteral("remote.git")), true)),
      work(GitFixture::init(temp.filePath(QStringLiteral("work"))))
{
    // The filter and its hooks are local to this repository, so they must be set up here before
    // any ".bin" file is committed.
    installGitLFS(work);
    work.git({QStringLiteral("lfs"), QStringLiteral("track"), QStringLiteral("*.bin")});
    work.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
              QUrl::fromLocalFile(remote.path()).toString()});
}

void GitLFSStore::installGitLFS(const GitFixture &repository)
{
    repository.git({QStringLiteral("lfs"), QStringLiteral("install"), QStringLiteral("--local")});
}

QString GitLFSStore::commitAndPush(const QString &message, const QMap<QString, QByteArray> &files)
{
    const QString sha = work.commit(message, files);
    // "HEAD:main" names the remote branch outright, so the push does not depend on what the local
    // branch is called. The pre-push hook from git-lfs uploads the objects.
    work.git(
        {QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), QStringLiteral("HEAD:main")});
    return sha;
}

GitFixture GitLFSStore::cloneWithoutObjects(const QString &path) const
{
    // The fixtures' git has no global configuration, so a plain clone knows no lfs filter.
    GitFixture clone = GitFixture::clone(remote.path(), path);
    // This must follow the clone: with the filter already active, the checkout would replace the
    // pointers with downloaded content.
    installGitLFS(clone);
    return clone;
}

QByteArray GitLFSStore::pointerOf(const QString &revisionAndPath) const
{
    // cat-file prints the stored blob without running the smudge filter, so this gives the pointer
    // even where the work tree holds the full file. The argument looks like "HEAD:big.bin".
    return work.git({QStringLiteral("cat-file"), QStringLiteral("blob"), revisionAndPath}).output;
}

QString GitLFSStore::objectPath(const GitFixture &repository, const QByteArray &pointer)
{
    const auto parsed = VLGitLFSPointer::fromData(pointer);
    // EXPECT_TRUE does not end the function, so bad data is reported and the caller then gets an
    // empty path.
    EXPECT_TRUE(parsed) << "not a pointer: " << pointer.toStdString();
    if (!parsed)
        return QString();
    return repository.filePath(QStringLiteral(".git/lfs/") + parsed->objectPathInStorage());
}

QString GitLFSStore::remoteObjectsFolder() const
{
    // The remote is bare, so "lfs" lies directly in it and not under ".git".
    return remote.filePath(QStringLiteral("lfs"));
}

// ---- LocalGitLFSServer

LocalGitLFSServer::LocalGitLFSServer(QString objectsFolder) : folder(std::move(objectsFolder))
{
    http.route(QStringLiteral("POST"), QStringLiteral("/lfs/objects/batch"),
               [this](const httplib::Request &request, httplib::Response &response) {
                   const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
                   QJsonArray objects;
                   for (const QJsonValue &value : body.value(QStringLiteral("objects")).toArray()) {
                       // Each requested object is echoed with its own fields plus a download link.
                       // Whether its file exists is only found out by the GET, which answers 404
                       // if it can't be opened.
                       QJsonObject object = value.toObject();
                       const QString oid = object.value(QStringLiteral("oid")).toString();
                       object.insert(
                           QStringLiteral("actions"),
                           QJsonObject{{QStringLiteral("download"),
                                        QJsonObject{{QStringLiteral("href"),
                                                     http.baseUrl() + QStringLiteral("/lfs/download/") + oid}}}});
                       objects.append(object);
                   }
                   const QJsonObject answer{{QStringLiteral("transfer"), QStringLiteral("basic")},
                                            {QStringLiteral("objects"), objects}};
                   response.set_content(QJsonDocument(answer).toJson().toStdString(), "application/vnd.git-lfs+json");
               });
    http.route(
        QStringLiteral("GET"), QStringLiteral("/lfs/download/[0-9a-f]{64}"),
        [this](const httplib::Request &request, httplib::Response &response) {
            const QString oid = QString::fromStdString(request.path).section(u'/', -1);
            // An oid starting "abcd" is read from "objects/ab/cd/abcd...", with the full oid as
            // the file name.
            QFile file(QDir(folder).filePath(QStringLiteral("objects/%1/%2/%3").arg(oid.left(2), oid.mid(2, 2), oid)));
            if (!file.open(QIODevice::ReadOnly)) {
                response.status = 404;
                return;
            }
            // The provider runs after this handler has returned, so it shares ownership of the
            // bytes.
            const auto content = std::make_shared<QByteArray>(file.readAll());
            response.set_content_provider(size_t(content->size()), "application/octet-stream",
                                          [this, content](size_t offset, size_t length, httplib::DataSink &sink) {
                                              const size_t half = size_t(content->size()) / 2;
                                              if (offset >= half) {
                                                  std::unique_lock lock(mutex);
                                                  if (holding) {
                                                      held = true;
                                                      changed.notify_all();
                                                      // The wait gives up the mutex, so release() can take
                                                      // it. After 20 seconds the download goes on even if
                                                      // nobody released it.
                                                      changed.wait_for(lock, std::chrono::seconds(20),
                                                                       [this] { return !holding; });
                                                  }
                                              }
                                              // No write crosses the midpoint, so a later call
                                              // starts there and meets the hold. For 11 bytes,
                                              // half is 5: the first part sends at most bytes 0 to
                                              // 4, the rest waits.
                                              const size_t end = offset < half ? half : size_t(content->size());
                                              const size_t count = std::min(length, end - offset);
                                              sink.write(content->constData() + offset, count);
                                              return true;
                                          });
        });
}

LocalGitLFSServer::~LocalGitLFSServer()
{
    // Wakes a handler still waiting, so that stopping the server need not sit out its timeout.
    release();
}

void LocalGitLFSServer::holdDownloads()
{
    std::lock_guard lock(mutex);
    holding = true;
    // Clears the mark of an earlier hold, which release() leaves set; otherwise waitUntilHeld()
    // would return at once.
    held = false;
}

void LocalGitLFSServer::release()
{
    std::lock_guard lock(mutex);
    holding = false;
    changed.notify_all();
}

bool LocalGitLFSServer::waitUntilHeld(double timeoutSeconds)
{
    std::unique_lock lock(mutex);
    // The predicate is checked first, so a download held before this call still counts.
    return changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return held; });
}

int LocalGitLFSServer::downloadCount() const
{
    int count = 0;
    // Requests are counted whatever their answer, so a 404 is included.
    for (const auto &request : http.requests())
        count += request.method == QStringLiteral("GET") && request.path.startsWith(QStringLiteral("/lfs/download/"))
            ? 1
            : 0;
    return count;
}

int LocalGitLFSServer::batchCount() const
{
    int count = 0;
    for (const auto &request : http.requests())
        count += request.path == QStringLiteral("/lfs/objects/batch") ? 1 : 0;
    return count;
}
