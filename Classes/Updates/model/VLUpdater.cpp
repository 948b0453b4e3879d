/*
 * Builds the release-feed request, turns the feed's answer into a newer release, null or an error,
 * and opens a found release's page. create() wires the command whose executions run check(); a
 * check sends a copy of the stored request, judges the answer by status and content, moves to the
 * scheduler and keeps a newer release in the available property. openReleasePage() reads that
 * property, so it fails until a check has found something. The closures hold the updater weakly,
 * so neither a running request nor the timer keeps it alive.
 */
#include "VLUpdater.h"

#include "Bundle.h"
#include "Dispatch/DispatchQueue.h"
#include "HTTPSession.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "UserDefaults.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QSysInfo>
#include <QVersionNumber>

const QString VLUpdaterErrorDomain = QStringLiteral("VLUpdaterErrorDomain");
const QString VLUpdateFeedURLKey = QStringLiteral("VLUpdateFeedURL");

namespace {

const QString feedServiceAddress = QStringLiteral("https://vantrel.com/api/mac/latest");

bool isHTTPS(const QUrl &url)
{
    // The host is tested too, because "https:/latest" parses as a valid URL with the right scheme
    // yet names no server.
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty();
}

Error updaterError(VLUpdaterErrorCode code, const QString &description, const QVariantMap &more = {})
{
    // The description goes in after the caller's entries, so it replaces one stored under the same
    // key.
    QVariantMap userInfo = more;
    userInfo.insert(ErrorLocalizedDescriptionKey, description);
    return qrv_errorWithDomain(VLUpdaterErrorDomain, code, userInfo);
}

QString addressWithoutQuery(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

}  // namespace

VLUpdater::Environment VLUpdater::standardEnvironment()
{
    Environment environment;
    environment.send = [](const APIRequest &request) { return HTTPSession::shared().send(request); };
    environment.scheduler = rx::Scheduler::mainThread();
    environment.runningVersion = vl::bundleVersion();
    environment.openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return environment;
}

VLUpdater::VLUpdater(Private, const APIRequest &feedRequest, Environment environment)
    : world(std::move(environment)), request(feedRequest)
{
    // These three are used later without a null test. An empty running version is let through.
    VL_ASSERT(world.send && world.scheduler && world.openURL);
}

std::shared_ptr<VLUpdater> VLUpdater::create(const APIRequest &request, Environment environment)
{
    // The command needs a weak pointer to the updater, which exists only once make_shared has
    // returned, so it is set up here and not in the constructor. The Private tag keeps outside
    // code from constructing an updater without this step.
    auto updater = std::make_shared<VLUpdater>(Private{}, request, std::move(environment));
    const std::weak_ptr<VLUpdater> weak = updater;
    // The updater owns the command, so a strong capture would be a cycle and neither would be
    // freed. Once the updater is gone, an execution completes without a value.
    updater->checkCommand.emplace(
        [weak](const rx::Unit &) {
            const auto strong = weak.lock();
            return strong ? strong->check() : rx::Signal<VLUpdatePtr>::empty();
        },
        updater->world.scheduler);
    return updater;
}

VLUpdater::~VLUpdater()
{
    automaticChecks.dispose();
}

// ---- The feed request

QString VLUpdater::defaultUpdateURLString(const QString &runningVersion)
{
    // Encoding the version keeps it one parameter: "2.4 b&x" becomes "2.4%20b%26x".
    return feedServiceAddress + QStringLiteral("?version=")
        + QString::fromLatin1(QUrl::toPercentEncoding(runningVersion));
}

APIRequest VLUpdater::updateRequestWithUsername(const QString &login, const QString &feedAddress,
                                                const QString &runningVersion, const QString &osVersion)
{
    QUrl url(feedAddress.isEmpty() ? defaultUpdateURLString(runningVersion) : feedAddress);
    // The address's own parameters stay as they were written (still percent-encoded); the new ones
    // are encoded whole, so a value cannot add parameters of its own.
    QStringList parameters;
    const QString query = url.query(QUrl::FullyEncoded);
    // Splitting an empty query would give one empty element, and the joined query would then start
    // with a stray "&".
    if (!query.isEmpty())
        parameters = query.split(u'&');
    const auto append = [&parameters](const char *key, const QString &value) {
        parameters.append(QString::fromLatin1(key) + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    append("os_version", osVersion);
    // The login goes only to a feed reached over https.
    if (!login.isEmpty() && isHTTPS(url))
        append("username", login);
    // The parts are already encoded, so strict mode takes them as they are instead of repairing
    // percent signs.
    url.setQuery(parameters.join(u'&'), QUrl::StrictMode);
    return APIRequest("GET", url);
}

APIRequest VLUpdater::updateRequestWithUsername(const QString &login)
{
    // The preference is read at this call. A request built earlier keeps its old address until
    // setUpdateRequest() replaces it.
    return updateRequestWithUsername(login, UserDefaults::standardUserDefaults()->stringForKey(VLUpdateFeedURLKey),
                                     vl::bundleVersion(), QSysInfo::productVersion());
}

// ---- Checking

bool VLUpdater::isReleaseVersion(const QString &version)
{
    // Dotted numbers of at most nine digits each, so that every part fits the comparison.
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    // Nine digits give at most 999999999, below the int limit of 2147483647 that a QVersionNumber
    // segment has. "2.4.1" passes; "v2", "2." and an empty text do not.
    return form.match(version).hasMatch();
}

bool VLUpdater::isNewerThanRunningVersion(const QString &version) const
{
    // Parsing stops at the first character that does not fit and reports its index, so "2.4b" ends
    // at 3 of 4 characters and is refused. Parts compare as numbers: 2.10 is newer than 2.9.
    qsizetype end = 0;
    const QVersionNumber offered = QVersionNumber::fromString(version, &end);
    if (offered.isNull() || end != version.size())
        return false;
    // The running version is not held to the same rule: a suffix is ignored, so "2.4b" counts as
    // 2.4 here.
    const QVersionNumber running = QVersionNumber::fromString(world.runningVersion);
    return QVersionNumber::compare(offered, running) > 0;
}

rx::Signal<VLUpdatePtr> VLUpdater::check()
{
    // The size limit and header go on a copy, so the stored request stays as it was set. The
    // address is tested on each check because setUpdateRequest() accepts any request.
    APIRequest feedRequest = request;
    if (!isHTTPS(feedRequest.url())) {
        return rx::Signal<VLUpdatePtr>::error(updaterError(
            VLUpdaterErrorInsecureFeed,
            QStringLiteral("The release feed's address is not https: %1").arg(addressWithoutQuery(feedRequest.url()))));
    }
    feedRequest.setMaximumBodySize(maximumFeedSize);
    feedRequest.setHeader("Accept", "application/json");
    const std::weak_ptr<VLUpdater> weak = weak_from_this();
    const QString address = addressWithoutQuery(feedRequest.url());
    return world.send(feedRequest)
        .flattenMap([weak, address](const APIResponse &response) -> rx::Signal<VLUpdatePtr> {
            const auto strong = weak.lock();
            if (!strong)
                return rx::Signal<VLUpdatePtr>::empty();
            // Null stands for "nothing newer" and is a successful result, unlike the errors below.
            if (response.statusCode() == 204)
                return rx::Signal<VLUpdatePtr>::just(nullptr);
            if (response.statusCode() != 200) {
                return rx::Signal<VLUpdatePtr>::error(updaterError(
                    VLUpdaterErrorBadAnswer,
                    QStringLiteral("The release feed answered with status %1.").arg(response.statusCode())));
            }
            // Only a release record says what the latest version is: anything else (a captive
            // portal's page, an empty or damaged answer, a version that is none) leaves it unknown.
            QString problem;
            const VLUpdatePtr update = VLUpdate::fromFeedData(response.body(), &problem);
            if (update && !isReleaseVersion(update->version()))
                problem = QStringLiteral("\"version\" is not a version number");
            // Both tests are needed: a record with a bad version leaves update non-null and shows
            // only in problem.
            if (!update || !problem.isEmpty()) {
                return rx::Signal<VLUpdatePtr>::error(updaterError(
                    VLUpdaterErrorBadAnswer,
                    QStringLiteral("The release feed's answer from %1 is not a release: %2").arg(address, problem)));
            }
            return rx::Signal<VLUpdatePtr>::just(strong->isNewerThanRunningVersion(update->version()) ? update
                                                                                                      : nullptr);
        })
        .deliverOn(world.scheduler)
        .doNext([weak](const VLUpdatePtr &update) {
            // A null result leaves the property alone, so a release found by an earlier check
            // stays available after a later 204.
            const auto strong = weak.lock();
            if (strong && update)
                strong->available.set(update);
        });
}

void VLUpdater::startAutomaticChecks(double interval)
{
    const std::weak_ptr<VLUpdater> weak = weak_from_this();
    // Setting the serial disposable ends the previous timer, so a second call changes the interval
    // instead of adding another series of checks.
    automaticChecks.set(rx::interval(interval, world.scheduler).subscribeNext([weak](const long &) {
        const auto strong = weak.lock();
        if (!strong)
            return;
        // A check that runs already answers for this one too; its errors reach the command's.
        if (!strong->checkCommand->isExecuting())
            strong->checkCommand->execute().subscribe();
    }));
}

// ---- The release page

rx::Signal<rx::Unit> VLUpdater::openReleasePage() const
{
    const VLUpdatePtr update = available.get();
    if (!update)
        return rx::Signal<rx::Unit>::error(
            updaterError(VLUpdaterErrorNoUpdate, QStringLiteral("No update is available.")));
    const QUrl page = update->releasePageURL();
    // The page address comes from the feed, so it has to pass this test before the desktop, which
    // also handles other schemes, gets it.
    if (!vl_isWebLink(page)) {
        VL_LOG(QStringLiteral("Not opening the release page %1: it is not a web page").arg(addressWithoutQuery(page)));
        return rx::Signal<rx::Unit>::error(updaterError(VLUpdaterErrorUnsafeLink,
                                                        QStringLiteral("The release page is not a web page."),
                                                        {{ErrorURLKey, addressWithoutQuery(page)}}));
    }
    if (!world.openURL(page)) {
        return rx::Signal<rx::Unit>::error(updaterError(VLUpdaterErrorOpeningPage,
                                                        QStringLiteral("The release page could not be opened."),
                                                        {{ErrorURLKey, addressWithoutQuery(page)}}));
    }
    // Success is a completion without a value, so callers have to watch for completion and not for
    // a next value.
    return rx::Signal<rx::Unit>::empty();
}
