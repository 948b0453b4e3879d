#pragma once

#include "Accounts/VLCachedIssue.h"
#include "Accounts/VLIssuesProvider.h"
#include "APIServer.h"
#include "Dispatch/OperationQueue.h"
#include "Reactive/Signal.h"

#include <QString>

#include <memory>
#include <vector>

// A local copy of the open issues (id, number, title) of the hosted repositories the user works
// with, for the #issue completion: refreshed from an issues provider (the account's API client) and
// searched without the network.
//
// A refresh asks for every open issue the first time, then for the issues in any state changed
// since the previous refresh, so closed issues leave, reopened and new ones enter and changed
// titles are updated. The "since" of the next refresh is the date of the server's answer (by the
// server's clock, so a skewed local clock loses no change); an answer without a date leaves the
// previous one in place, so the next refresh asks for the same period again.
//
// Each cache keeps one SQLite file "<name>.db" in "<caches>/<bundle id>/issuesCache"; a name that
// is not plain lower-case letters, digits, "." and "-" (so cannot be a file name as it is, or could
// meet another name once made one) is stored under its readable part followed by "_" and a hash of
// the whole name, so two names never share a file. The file holds the issues (a folded copy of each
// title for matching) and the refresh dates, with a layout version. When the file cannot be opened,
// is damaged or has an unknown layout, the cache works in memory for its life.
//
// Searches do not query the file: each repository's issues are read from it once, at its first
// search, into a `VLIssueSearchIndex` (folded titles and numbers packed for a scan), which every
// committed refresh updates.
//
// Store work runs in units on the cache's queue (at most 5 at once); values arrive on the queue's
// threads.
class VLIssuesCache {
public:
    VLIssuesCache(std::shared_ptr<const VLIssuesProvider> provider, const QString &name, bool inMemory = false);
    // A cache whose file is in the given folder instead (tests, benchmarks).
    VLIssuesCache(std::shared_ptr<const VLIssuesProvider> provider, const QString &name, const QString &folder);
    ~VLIssuesCache();
    VLIssuesCache(const VLIssuesCache &) = delete;
    VLIssuesCache &operator=(const VLIssuesCache &) = delete;

    QString name() const { return cacheName; }
    // The store file; empty while the cache works in memory, and until its first unit of work opens it.
    QString storePath() const;

    // The name of the cache of a server's issues: the host, port and path of its API address, so two
    // servers on one host keep apart.
    static QString cacheNameForServer(const APIServer &server);
    // The store's file name for a cache name (see the class comment).
    static QString storeFileNameForName(const QString &name);
    // "<caches>/<bundle id>/issuesCache"
    static QString defaultStoreFolder();

    // Sends no value; completes once the cache holds the repository's current open issues, or fails
    // (then nothing of the refresh is stored).
    rx::Signal<rx::Unit> refreshCacheWithRepository(const APIRepository &repository) const;
    // The repository's issues whose title contains the text (ignoring case and accents) or whose
    // number starts with it; the text is matched as it is, never read as a pattern. One array, then
    // completion.
    rx::Signal<std::vector<VLCachedIssue>> findIssuesInRepository(const APIRepository &repository,
                                                                  const QString &text) const;

    struct Store;

private:
    void open(const QString &folder, bool inMemory);

    const std::shared_ptr<const VLIssuesProvider> provider;
    const QString cacheName;
    std::shared_ptr<vl::OperationQueue> queue;
    std::shared_ptr<Store> store;
};
