#pragma once

#include "APIRequest.h"
#include "APIResponse.h"
#include "Reactive/Reactive.h"
#include "VLUpdate.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

extern const QString VLUpdaterErrorDomain;  // "VLUpdaterErrorDomain"

enum VLUpdaterErrorCode {
    // The feed's address is not https: the request, which may carry the user's login, is not sent.
    VLUpdaterErrorInsecureFeed = 1,
    // The feed answered with a status other than 200 (a release) or 204 (none), or its 200 answer
    // is not a release record with a version number.
    VLUpdaterErrorBadAnswer = 2,
    // No release is available to open.
    VLUpdaterErrorNoUpdate = 3,
    // The release's page is not a web page.
    VLUpdaterErrorUnsafeLink = 4,
    // The desktop could not open the page.
    VLUpdaterErrorOpeningPage = 5,
};

// The preferences key of the release feed's address; missing or empty means the default feed.
extern const QString VLUpdateFeedURLKey;  // "VLUpdateFeedURL"

// Looks for a newer release of the program in the release feed. It never downloads or runs code:
// the program comes from the system's package manager or from the release page, so an update
// found here is only announced, with its notes, and the user can open its release page.
//
// A check sends the feed request (GET, https only, at most maximumFeedSize bytes read). The feed
// answers 204 when there is nothing newer, or 200 with one release record (VLUpdate). A release
// whose version is not newer than the running one is no update either. An answer that is not a
// record (not JSON, not an object, values of the wrong kind, nested too deep, a version that is not
// a dotted number) fails the check like a feed that cannot be reached: it says nothing about the
// latest version. Failed checks never end the updater; the owner logs their errors.
//
// Main thread only; the feed is read on the network thread and its answer parsed on the dispatch
// pool, and the result comes back on the scheduler.
class VLUpdater : public std::enable_shared_from_this<VLUpdater> {
    struct Private {};

public:
    struct Environment {
        // Sends the feed request (the process's HTTP session).
        std::function<rx::Signal<APIResponse>(const APIRequest &)> send;
        // Where results arrive and automatic checks wait (the main thread; tests use virtual time).
        rx::SchedulerPtr scheduler;
        // The version of the running program, against which releases are compared.
        QString runningVersion;
        // Hands a web page to the desktop's browser; whether it could.
        std::function<bool(const QUrl &)> openURL;
    };
    static Environment standardEnvironment();

    static constexpr qint64 maximumFeedSize = 1024 * 1024;
    static constexpr double automaticCheckInterval = 14400;

    VLUpdater(Private, const APIRequest &request, Environment environment);
    static std::shared_ptr<VLUpdater> create(const APIRequest &request, Environment environment);
    ~VLUpdater();

    // ---- The feed request

    // The default feed: the release-feed service's "/api/mac/latest" with "version" set to the
    // running version.
    static QString defaultUpdateURLString(const QString &runningVersion);
    // The feed address (the preference's, else the default) with "os_version" and, for a login
    // over https, "username" appended to its query.
    static APIRequest updateRequestWithUsername(const QString &login, const QString &feedAddress,
                                                const QString &runningVersion, const QString &osVersion);
    // The same with the preference's address and this machine's facts.
    static APIRequest updateRequestWithUsername(const QString &login);

    APIRequest updateRequest() const { return request; }
    void setUpdateRequest(const APIRequest &newRequest) { request = newRequest; }

    // ---- Checking

    // Checks the feed once: sends the newer release found, or null, and completes. One check at a
    // time: executing it while one runs fails with the command's not-enabled error.
    const rx::Command<rx::Unit, VLUpdatePtr> &checkForUpdatesCommand() const { return *checkCommand; }
    // The newest release found that is newer than the running version; null until one is found.
    const rx::Property<VLUpdatePtr> &availableUpdate() const { return available; }
    // Checks every interval seconds from one interval on, until the updater goes or this is called
    // again.
    void startAutomaticChecks(double interval = automaticCheckInterval);

    // Whether the version is newer than the running one (dotted numbers; anything else is not).
    bool isNewerThanRunningVersion(const QString &version) const;
    // Whether a release's version is one: dotted numbers ("1", "2.4.1").
    static bool isReleaseVersion(const QString &version);

    // ---- The release page

    // Opens the available release's page in the browser, if it is a web page; fails otherwise.
    rx::Signal<rx::Unit> openReleasePage() const;

private:
    rx::Signal<VLUpdatePtr> check();

    Environment world;
    APIRequest request;
    rx::Property<VLUpdatePtr> available{nullptr};
    std::optional<rx::Command<rx::Unit, VLUpdatePtr>> checkCommand;
    rx::SerialDisposable automaticChecks;
};
