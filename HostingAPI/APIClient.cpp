/*
 * Turns calls on the hosting service's API into signals of decoded objects. A method builds a
 * request, with path segments checked and the client's token and limits added, and nothing is sent
 * until the signal is subscribed. The request then passes through sendChecked to the shared HTTP
 * session, the answer is parsed into one response per object, and a listing goes on to its next
 * page. A request that could not be built carries its error along and fails at sendChecked.
 * Settings common to all clients sit behind a read-write lock, and a client's own user, token and
 * headers behind its mutex.
 */
#include "APIClient.h"

#include "APIAuthorization.h"
#include "HTTPSession.h"
#include "ModelClass.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QReadWriteLock>
#include <QSet>
#include <QUrlQuery>

namespace {

// Shared by all clients in the process. The getters return copies made under the lock, so a value
// a caller holds does not change when a setter runs.
struct ClassSettings {
    QReadWriteLock lock;
    bool plainHTTPToLoopback = false;
    QString userAgent = QStringLiteral("VantrelMac");
    QString clientID;
    QString clientSecret;
    QSet<QString> acceptableContentTypes{QStringLiteral("application/json"), QStringLiteral("text/json"),
                                         QStringLiteral("text/javascript"),
                                         QStringLiteral("application/vnd.vantrel.v3+json")};
};

ClassSettings &classSettings()
{
    static ClassSettings settings;
    return settings;
}

// Decides whether a request's headers may follow a link. Ports are compared as written, so an
// address with no port and the same one with ":443" count as different origins.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}

QString scopeName(APIAuthorizationScope scope)
{
    switch (scope) {
    case APIAuthorizationScopeUser:
        return QStringLiteral("user");
    case APIAuthorizationScopeRepository:
        return QStringLiteral("repo");
    case APIAuthorizationScopeOrganization:
        return QStringLiteral("read:org");
    case APIAuthorizationScopePublicKeyWrite:
        return QStringLiteral("write:public_key");
    }
    return {};
}

QStringList scopeNames(APIAuthorizationScopes scopes)
{
    QStringList names;
    // The order is fixed here, whatever order the flags were combined in: organization and user
    // together give "user", then "read:org".
    for (APIAuthorizationScope scope : {APIAuthorizationScopeUser, APIAuthorizationScopeRepository,
                                        APIAuthorizationScopeOrganization, APIAuthorizationScopePublicKeyWrite}) {
        if (scopes & scope)
            names.append(scopeName(scope));
    }
    return names;
}

QString queryValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

// Reads one answer into responses carrying objects of the result class.
bool parseAnswer(const APIResponse &response, const ModelClass *resultClass, const APIServer &server,
                 std::vector<APIResponse> &parsed, Error *error)
{
    // Without a result class the caller gets the raw response, whatever its body or content type.
    // This comes before the 204 check, so such a caller also sees an answer without content.
    if (!resultClass) {
        parsed.push_back(response);
        return true;
    }
    // No content is a success with no objects; createPullRequest and requestAuthorizationToken
    // turn that into an error of their own.
    if (response.statusCode() == 204)
        return true;
    const QString mediaType = response.mediaType();
    if (!APIClient::isAcceptableContentType(mediaType)) {
        *error = APIClientError::jsonParsingFailed(
            response.url(), QStringLiteral("The answer has the content type “%1”, not JSON.").arg(mediaType));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = APIClientError::jsonParsingFailed(response.url(),
                                                   QStringLiteral("The answer is not valid JSON: %1 at offset %2.")
                                                       .arg(parseError.errorString())
                                                       .arg(parseError.offset));
        return false;
    }
    const ModelDecodingContext context{server};
    auto readObject = [&](const QJsonValue &value) -> bool {
        if (!value.isObject()) {
            *error = APIClientError::jsonParsingFailed(
                response.url(),
                QStringLiteral("The answer holds a JSON value where a %1 was expected.").arg(resultClass->name()));
            return false;
        }
        Error modelError;
        ModelPtr model = Model::fromJSON(*resultClass, value.toObject(), context, &modelError);
        if (!model) {
            *error = APIClientError::jsonParsingFailed(response.url(), modelError.localizedFailureReason(), modelError);
            return false;
        }
        parsed.push_back(response.withParsedResult(model));
        return true;
    };
    if (document.isArray()) {
        const QJsonArray array = document.array();
        // A list is all or nothing: when its third element fails, the two already read are dropped
        // too. An empty list succeeds with no objects.
        for (const QJsonValue &value : array) {
            if (!readObject(value)) {
                parsed.clear();
                return false;
            }
        }
        return true;
    }
    return readObject(document.object());
}

rx::Signal<APIResponse> sendChecked(const APIRequest &request)
{
    // A request that could not be built arrives here with its reason, so the methods that build
    // requests need no error result of their own. One that is invalid without a reason gets a
    // general one.
    if (!request.isValid()) {
        const Error error = request.buildError().isNull()
            ? APIClientError::invalidRequest(QStringLiteral("The request is incomplete."))
            : request.buildError();
        return rx::Signal<APIResponse>::error(error);
    }
    // Whoever set it, a credential goes nowhere in clear text.
    if (!request.header("Authorization").isEmpty() && !APIClient::carriesCredentialsSafely(request.url()))
        return rx::Signal<APIResponse>::error(APIClient::insecureAddressError(request.url()));
    // Just failures of the transport are translated. An HTTP status such as 404 still arrives as a
    // response, which enqueuePage judges and a caller of sendRequest must judge itself.
    return HTTPSession::shared().send(request).catchError(
        [](const Error &error) { return rx::Signal<APIResponse>::error(APIClientError::fromTransportError(error)); });
}

// One page, then, when asked and the answer links one, the next page.
rx::Signal<APIResponse> enqueuePage(const APIRequest &request, const ModelClass *resultClass, bool fetchAllPages,
                                    const APIServer &server, const std::shared_ptr<QSet<QUrl>> &visited)
{
    return sendChecked(request).flattenMap([=](const APIResponse &response) -> rx::Signal<APIResponse> {
        const int status = response.statusCode();
        // The content the caller already has is still current, so the signal completes without a
        // value and without an error.
        if (status == 304)
            return rx::Signal<APIResponse>::empty();
        if (status < 200 || status >= 300)
            return rx::Signal<APIResponse>::error(APIClientError::fromResponse(response));
        std::vector<APIResponse> parsed;
        Error error;
        if (!parseAnswer(response, resultClass, server, parsed, &error))
            return rx::Signal<APIResponse>::error(error);
        // These values are sent first in all the cases below, so an error about a later page comes
        // after the objects already read.
        auto values = rx::Signal<APIResponse>::fromValues(std::move(parsed));
        const QUrl next = response.nextPageURL();
        if (!fetchAllPages || next.isEmpty())
            return values;
        // The request's headers (its token among them) go only where the listing began: a page
        // elsewhere is skipped, and the listing ends with what was read.
        if (!sameOrigin(next, request.url())) {
            VL_LOG(QStringLiteral("Skipped the next page of %1: it is linked at %2, which is not on this server")
                       .arg(response.url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery),
                            next.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemovePath)));
            return values;
        }
        // A listing whose pages link A, B and then A again would not end. enqueueRequest puts A in
        // the set and B is added below, so B's link back to A fails here after B's objects have
        // been sent.
        if (visited->contains(next)) {
            return values.concat(rx::Signal<APIResponse>::error(APIClientError::jsonParsingFailed(
                response.url(),
                QStringLiteral("The answer links its next page at “%1”, a page of this listing already read.")
                    .arg(next.toString(QUrl::RemoveUserInfo)))));
        }
        visited->insert(next);
        // The copy keeps the headers, the size limit and the deadline of the first page; the link
        // replaces the whole address, query included.
        APIRequest nextRequest = request;
        nextRequest.setURL(next);
        // The ETag belongs to the first page. Sent with another page it could at best match by
        // accident, and a 304 would then end the listing early.
        nextRequest.setNotMatchingEtag({});
        // defer puts off building the next page's signal until this page's values have gone out,
        // so pages are fetched one after another and not ahead of need.
        return values.concat(rx::Signal<APIResponse>::defer(
            [=] { return enqueuePage(nextRequest, resultClass, fetchAllPages, server, visited); }));
    });
}

}  // namespace

APIClient::APIClient(const APIServer &server) : apiServer(server)
{
    defaultHeaders.append({QByteArrayLiteral("Accept"), defaultAcceptHeader()});
}

APIClient::~APIClient() = default;

void APIClient::setUserAgent(const QString &userAgent)
{
    auto &settings = classSettings();
    QWriteLocker locker(&settings.lock);
    settings.userAgent = userAgent;
}

QString APIClient::userAgent()
{
    auto &settings = classSettings();
    QReadLocker locker(&settings.lock);
    return settings.userAgent;
}

void APIClient::setClientID(const QString &clientID, const QString &clientSecret)
{
    auto &settings = classSettings();
    // Identifier and secret change under one lock, so requestAuthorizationToken, which reads both
    // under one lock, does not see a new identifier with an old secret.
    QWriteLocker locker(&settings.lock);
    settings.clientID = clientID;
    settings.clientSecret = clientSecret;
}

QString APIClient::clientID()
{
    auto &settings = classSettings();
    QReadLocker locker(&settings.lock);
    return settings.clientID;
}

QString APIClient::clientSecret()
{
    auto &settings = classSettings();
    QReadLocker locker(&settings.lock);
    return settings.clientSecret;
}

void APIClient::addAcceptableContentType(const QString &mediaType)
{
    auto &settings = classSettings();
    QWriteLocker locker(&settings.lock);
    // The type is stored trimmed and in lower case but not cut at a semicolon, while the lookup
    // cuts there: add "text/plain", without parameters, or it will not match.
    settings.acceptableContentTypes.insert(mediaType.trimmed().toLower());
}

bool APIClient::isAcceptableContentType(const QString &mediaType)
{
    auto &settings = classSettings();
    QReadLocker locker(&settings.lock);
    // "Application/JSON; charset=utf-8" is looked up as "application/json".
    return settings.acceptableContentTypes.contains(mediaType.section(u';', 0, 0).trimmed().toLower());
}

QByteArray APIClient::defaultAcceptHeader()
{
    return QByteArrayLiteral("application/vnd.vantrel.v3+json");
}

QStringList APIClient::authorizationScopeNames(APIAuthorizationScopes scopes)
{
    return scopeNames(scopes);
}

// An https address passes whatever its host. Plain http passes just for a loopback host and with
// the testing switch on, so with the switch off plain http to localhost is refused as well.
bool APIClient::carriesCredentialsSafely(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http") || !allowsPlainHTTPToLoopbackForTesting())
        return false;
    const QString host = url.host().toLower();
    // Other host names are not resolved: QHostAddress parses literal addresses, and for a name it
    // holds a null address, which is not loopback.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

void APIClient::allowPlainHTTPToLoopbackForTesting(bool allowed)
{
    auto &settings = classSettings();
    QWriteLocker locker(&settings.lock);
    settings.plainHTTPToLoopback = allowed;
}

bool APIClient::allowsPlainHTTPToLoopbackForTesting()
{
    auto &settings = classSettings();
    QReadLocker locker(&settings.lock);
    return settings.plainHTTPToLoopback;
}

Error APIClient::insecureAddressError(const QUrl &url)
{
    // The message names just the scheme, host and port. The URL stored with the error keeps its
    // path and query, but a user name or password is removed from both.
    return APIClientError::make(
        APIClientErrorSecureConnectionFailed, QStringLiteral("The server's address is not encrypted."),
        {{ErrorLocalizedFailureReasonKey,
          QStringLiteral("“%1” does not start with “https://”, so the account's credentials are not sent to it.")
              .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment))},
         {ErrorURLKey, url.toString(QUrl::RemoveUserInfo)}});
}

// Replaces the limits that requestWithMethod set for a single answer, so it must be applied after
// the request is built.
APIRequest APIClient::listingRequest(APIRequest request)
{
    request.setMaximumBodySize(maximumListingPageSize);
    request.setDeadline(listingPageDeadline);
    return request;
}

APIUserPtr APIClient::user() const
{
    std::lock_guard lock(mutex);
    return signedInUser;
}

QString APIClient::token() const
{
    std::lock_guard lock(mutex);
    return oauthToken;
}

// Both values are checked under one lock; separate calls to user() and token() could fall on
// either side of a setAuthentication and describe two sign-ins.
bool APIClient::isAuthenticated() const
{
    std::lock_guard lock(mutex);
    return signedInUser && !oauthToken.isEmpty();
}

void APIClient::setAuthentication(const APIUserPtr &user, const QString &token)
{
    std::lock_guard lock(mutex);
    signedInUser = user;
    oauthToken = token;
}

void APIClient::setDefaultHeader(const QByteArray &name, const QByteArray &value)
{
    std::lock_guard lock(mutex);
    // Header names ignore case, so setting "accept" replaces "Accept". Removing first keeps at
    // most one entry for a name, and an empty value leaves the header removed.
    defaultHeaders.removeIf(
        [&name](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (!value.isEmpty())
        defaultHeaders.append({name, value});
}

QByteArray APIClient::defaultHeader(const QByteArray &name) const
{
    std::lock_guard lock(mutex);
    for (const auto &header : defaultHeaders) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// Makes a name fit for one path segment, or returns an empty string, which callers treat as a
// refusal. "my repo" becomes "my%20repo", while "a/b" and ".." are refused because they would lead
// to a different path. The length limit counts the characters before encoding, which can make the
// result longer.
QString APIClient::pathSegment(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 1024)
        return {};
    for (QChar character : name) {
        if (character == u'/' || character == u'\\' || character.unicode() < 0x20 || character.unicode() == 0x7f)
            return {};
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

APIRequest APIClient::requestWithMethod(const QByteArray &method, const QString &path, const QVariantMap &parameters,
                                        const QString &notMatchingEtag) const
{
    VL_ASSERT(!method.isEmpty());
    // The path is relative to the API endpoint and already encoded; names go through pathSegment
    // first.
    VL_ASSERT(!path.startsWith(u'/') && !path.contains(QLatin1String("://")));
    QUrl url = apiServer.apiEndpoint();
    // The endpoint's path is taken in encoded form and the joined path is read as encoded, so a
    // "%20" from pathSegment stays as it is and is not turned into "%2520". With the endpoint path
    // "/api/v3" the path "user/keys" gives "/api/v3/user/keys".
    url.setPath(url.path(QUrl::FullyEncoded) + u'/' + path, QUrl::TolerantMode);
    const QByteArray upperMethod = method.toUpper();
    // These methods send their parameters in the query. The others send a JSON object, which is
    // "{}" when there are no parameters.
    const bool parametersInQuery = upperMethod == "GET" || upperMethod == "HEAD" || upperMethod == "DELETE";
    if (parametersInQuery && !parameters.isEmpty()) {
        QUrlQuery query(url);
        for (auto it = parameters.begin(); it != parameters.end(); ++it)
            query.addQueryItem(it.key(), queryValue(it.value()));
        url.setQuery(query);
    }
    APIRequest request(upperMethod, url);
    request.setMaximumBodySize(maximumAnswerSize);
    request.setDeadline(answerDeadline);
    {
        // One lock spans the check and the header, so the token that is attached is the one that
        // was checked. carriesCredentialsSafely may take the settings lock meanwhile; code that
        // holds the settings lock must not take this mutex, or the two could deadlock.
        std::lock_guard lock(mutex);
        if (signedInUser && !oauthToken.isEmpty() && !carriesCredentialsSafely(url))
            return APIRequest::invalid(insecureAddressError(url));
        for (const auto &[name, value] : defaultHeaders)
            request.setHeader(name, value);
        if (signedInUser && !oauthToken.isEmpty())
            request.setHeader("Authorization", "token " + oauthToken.toUtf8());
    }
    request.setHeader("User-Agent", userAgent().toUtf8());
    if (!parametersInQuery) {
        request.setHeader("Content-Type", "application/json; charset=utf-8");
        request.setBody(QJsonDocument(QJsonObject::fromVariantMap(parameters)).toJson(QJsonDocument::Compact));
    }
    if (!notMatchingEtag.isEmpty())
        request.setNotMatchingEtag(notMatchingEtag);
    return request;
}

rx::Signal<APIResponse> APIClient::enqueueRequest(const APIRequest &request, const ModelClass *resultClass,
                                                  bool fetchAllPages) const
{
    const APIServer server = apiServer;
    return rx::Signal<APIResponse>::defer([=] {
        // The set is made per subscription and starts with the first page. Shared between
        // subscriptions, it would make a second run fail on pages that the first one read.
        auto visited = std::make_shared<QSet<QUrl>>(QSet<QUrl>{request.url()});
        return enqueuePage(request, resultClass, fetchAllPages, server, visited);
    });
}

rx::Signal<APIResponse> APIClient::sendRequest(const APIRequest &request) const
{
    // The response comes back as received, with no status check, no decoding and no paging, after
    // the same checks before sending as other requests.
    return rx::Signal<APIResponse>::defer([request] { return sendChecked(request); });
}

// Owner and name are checked and encoded here, but the suffix is added as it is, so a caller
// encodes variable parts of it first, as fetchCommit does. Owner "octo", name "my repo" and suffix
// "pulls" give "repos/octo/my%20repo/pulls".
APIRequest APIClient::repositoryRequest(const QByteArray &method, const QString &ownerLogin, const QString &name,
                                        const QString &suffix, const QVariantMap &parameters,
                                        const QString &notMatchingEtag) const
{
    const QString owner = pathSegment(ownerLogin);
    const QString repository = pathSegment(name);
    if (owner.isEmpty() || repository.isEmpty())
        return APIRequest::invalid(APIClientError::invalidRequest(
            QStringLiteral("“%1/%2” does not name a repository.").arg(ownerLogin, name)));
    QString path = QStringLiteral("repos/%1/%2").arg(owner, repository);
    if (!suffix.isEmpty())
        path += u'/' + suffix;
    return requestWithMethod(method, path, parameters, notMatchingEtag);
}

rx::Signal<APIServerMetadataPtr> APIClient::fetchMetadata() const
{
    // The last argument turns off following next-page links, as in the other methods that expect
    // one object.
    return enqueueForModels<APIServerMetadata>(requestWithMethod("GET", QStringLiteral("meta")), false);
}

rx::Signal<APIUserPtr> APIClient::fetchUserInfo() const
{
    // The address names no user, the token does, so a client without one is refused before a
    // request is made.
    if (!isAuthenticated())
        return rx::Signal<APIUserPtr>::error(
            APIClientError::make(APIClientErrorAuthenticationFailed, QStringLiteral("The client is not signed in.")));
    return enqueueForModels<APIUser>(requestWithMethod("GET", QStringLiteral("user")), false);
}

rx::Signal<APIUserPtr> APIClient::fetchUserWithLogin(const QString &login) const
{
    // Refusing a bad segment here keeps a login such as "a/orgs" from addressing another resource.
    const QString segment = pathSegment(login);
    if (segment.isEmpty())
        return rx::Signal<APIUserPtr>::error(
            APIClientError::invalidRequest(QStringLiteral("“%1” is not a login.").arg(login)));
    return enqueueForModels<APIUser>(requestWithMethod("GET", QStringLiteral("users/") + segment), false);
}

rx::Signal<APIOrganizationPtr> APIClient::fetchUserOrganizations() const
{
    return enqueueForModels<APIOrganization>(listingRequest(requestWithMethod("GET", QStringLiteral("user/orgs"))));
}

rx::Signal<APIOrganizationPtr> APIClient::fetchOrganizationInfo(const APIOrganization &organization) const
{
    const QString segment = pathSegment(organization.login());
    if (segment.isEmpty())
        return rx::Signal<APIOrganizationPtr>::error(APIClientError::invalidRequest(
            QStringLiteral("“%1” is not an organization's login.").arg(organization.login())));
    return enqueueForModels<APIOrganization>(requestWithMethod("GET", QStringLiteral("orgs/") + segment), false);
}

rx::Signal<APIRepositoryPtr> APIClient::fetchRepositoriesForOrganization(const APIOrganization &organization) const
{
    const QString segment = pathSegment(organization.login());
    if (segment.isEmpty())
        return rx::Signal<APIRepositoryPtr>::error(APIClientError::invalidRequest(
            QStringLiteral("“%1” is not an organization's login.").arg(organization.login())));
    return enqueueForModels<APIRepository>(
        listingRequest(requestWithMethod("GET", QStringLiteral("orgs/%1/repos").arg(segment))));
}

rx::Signal<APITeamPtr> APIClient::fetchTeamsForOrganization(const APIOrganization &organization) const
{
    const QString segment = pathSegment(organization.login());
    if (segment.isEmpty())
        return rx::Signal<APITeamPtr>::error(APIClientError::invalidRequest(
            QStringLiteral("“%1” is not an organization's login.").arg(organization.login())));
    return enqueueForModels<APITeam>(
        listingRequest(requestWithMethod("GET", QStringLiteral("orgs/%1/teams").arg(segment))));
}

rx::Signal<APIRepositoryPtr> APIClient::fetchUserRepositories() const
{
    return enqueueForModels<APIRepository>(listingRequest(requestWithMethod("GET", QStringLiteral("user/repos"))));
}

rx::Signal<APIRepositoryPtr> APIClient::fetchRepository(const QString &name, const QString &ownerLogin) const
{
    return enqueueForModels<APIRepository>(repositoryRequest("GET", ownerLogin, name, {}), false);
}

rx::Signal<APIPullRequestPtr> APIClient::fetchOpenPullRequests(const QString &name, const QString &ownerLogin) const
{
    return enqueueForModels<APIPullRequest>(listingRequest(repositoryRequest(
        "GET", ownerLogin, name, QStringLiteral("pulls"), {{QStringLiteral("state"), QStringLiteral("open")}})));
}

rx::Signal<APIPullRequestPtr> APIClient::createPullRequest(const APIRepository &repository, const QString &title,
                                                           const QString &body, const QString &baseBranch,
                                                           const QString &headBranch) const
{
    const QVariantMap parameters{{QStringLiteral("title"), title},
                                 {QStringLiteral("body"), body},
                                 {QStringLiteral("base"), baseBranch},
                                 {QStringLiteral("head"), headBranch}};
    const APIRequest request =
        repositoryRequest("POST", repository.ownerLogin(), repository.name(), QStringLiteral("pulls"), parameters);
    const QUrl url = request.url();
    // A success that carries no pull request (204, an empty list) must not end in silence: the caller
    // would be left with neither the created pull request nor a reason.
    return enqueueForModels<APIPullRequest>(request, false)
        .take(1)
        .collect()
        .flattenMap([url](const std::vector<APIPullRequestPtr> &created) {
            // take(1) and collect bring the answer here as one list, empty or with one element;
            // request errors pass by this step.
            if (created.empty())
                return rx::Signal<APIPullRequestPtr>::error(
                    APIClientError::jsonParsingFailed(url, QStringLiteral("The answer holds no pull request.")));
            return rx::Signal<APIPullRequestPtr>::just(created.front());
        });
}

// Sends responses and not bare issues, so a caller can read the ETag it needs for the next call.
// With an ETag that still matches, the signal completes without a value, and it does the same for
// a repository with no matching issues.
rx::Signal<APIResponse> APIClient::fetchIssuesForRepository(const APIRepository &repository, APIIssueStateFilter state,
                                                            const QString &notMatchingEtag,
                                                            const QDateTime &since) const
{
    QVariantMap parameters;
    switch (state) {
    case APIIssueStateFilter::Open:
        parameters.insert(QStringLiteral("state"), QStringLiteral("open"));
        break;
    case APIIssueStateFilter::Closed:
        parameters.insert(QStringLiteral("state"), QStringLiteral("closed"));
        break;
    case APIIssueStateFilter::All:
        parameters.insert(QStringLiteral("state"), QStringLiteral("all"));
        break;
    }
    // The time is converted to UTC: 12:00 at two hours ahead of UTC is sent as 10:00 with a final
    // "Z", with no plus sign that a query could read as a space.
    if (since.isValid())
        parameters.insert(QStringLiteral("since"), since.toUTC().toString(Qt::ISODate));
    return enqueueRequest(listingRequest(repositoryRequest("GET", repository.ownerLogin(), repository.name(),
                                                           QStringLiteral("issues"), parameters, notMatchingEtag)),
                          &APIIssue::staticModelClass());
}

rx::Signal<APICommitPtr> APIClient::fetchCommit(const APIRepository &repository, const QString &sha) const
{
    const QString segment = pathSegment(sha);
    if (segment.isEmpty())
        return rx::Signal<APICommitPtr>::error(
            APIClientError::invalidRequest(QStringLiteral("“%1” is not a SHA.").arg(sha)));
    return enqueueForModels<APICommit>(
        repositoryRequest("GET", repository.ownerLogin(), repository.name(), QStringLiteral("commits/") + segment),
        false);
}

rx::Signal<APIPublicKeyPtr> APIClient::fetchPublicKeys() const
{
    return enqueueForModels<APIPublicKey>(listingRequest(requestWithMethod("GET", QStringLiteral("user/keys"))));
}

rx::Signal<APIPublicKeyPtr> APIClient::postPublicKey(const QString &publicKey, const QString &title) const
{
    return enqueueForModels<APIPublicKey>(
        requestWithMethod("POST", QStringLiteral("user/keys"),
                          {{QStringLiteral("key"), publicKey}, {QStringLiteral("title"), title}}),
        false);
}

rx::Signal<APIRepositoryPtr> APIClient::createRepository(const QString &name, const QString &description,
                                                         bool isPrivate) const
{
    const QVariantMap parameters{{QStringLiteral("name"), name},
                                 {QStringLiteral("description"), description},
                                 {QStringLiteral("private"), isPrivate}};
    return enqueueForModels<APIRepository>(requestWithMethod("POST", QStringLiteral("user/repos"), parameters), false);
}

rx::Signal<APIRepositoryPtr> APIClient::createRepository(const QString &name, const APIOrganization &organization,
                                                         const APITeamPtr &team, const QString &description,
                                                         bool isPrivate) const
{
    const QString segment = pathSegment(organization.login());
    if (segment.isEmpty())
        return rx::Signal<APIRepositoryPtr>::error(APIClientError::invalidRequest(
            QStringLiteral("“%1” is not an organization's login.").arg(organization.login())));
    QVariantMap parameters{{QStringLiteral("name"), name},
                           {QStringLiteral("description"), description},
                           {QStringLiteral("private"), isPrivate}};
    if (team) {
        bool numeric = false;
        // The identifier is sent as a JSON number when it reads as one, "42" as 42; text that is
        // not a number or does not fit in 64 bits stays a string.
        const qint64 teamID = team->objectID().toLongLong(&numeric);
        parameters.insert(QStringLiteral("team_id"), numeric ? QVariant(teamID) : QVariant(team->objectID()));
    }
    return enqueueForModels<APIRepository>(
        requestWithMethod("POST", QStringLiteral("orgs/%1/repos").arg(segment), parameters), false);
}

// Signs in with a password: a basic authorization header proves who the user is, and the token
// comes back in the answer. The user must not be null. The client's own authentication is not
// changed; the token is just sent to the subscriber.
rx::Signal<QString> APIClient::requestAuthorizationToken(const APIUserPtr &user, const QString &password,
                                                         const QString &oneTimePassword, APIAuthorizationScopes scopes,
                                                         const QString &note, const QUrl &noteURL,
                                                         const QString &fingerprint) const
{
    QString clientSecret;
    QString identifier;
    {
        auto &settings = classSettings();
        QReadLocker locker(&settings.lock);
        identifier = settings.clientID;
        clientSecret = settings.clientSecret;
    }
    const QString clientSegment = pathSegment(identifier);
    const QString fingerprintSegment = pathSegment(fingerprint);
    // Both go into the path, so an empty one, or one with a slash, is refused before the password
    // is put in a request.
    if (clientSegment.isEmpty() || fingerprintSegment.isEmpty())
        return rx::Signal<QString>::error(APIClientError::invalidRequest(
            QStringLiteral("A sign-in needs the program's client identifier and a fingerprint.")));
    const QVariantMap parameters{{QStringLiteral("scopes"), scopeNames(scopes)},
                                 {QStringLiteral("client_secret"), clientSecret},
                                 {QStringLiteral("note"), note},
                                 {QStringLiteral("note_url"), noteURL.toString(QUrl::FullyEncoded)},
                                 {QStringLiteral("fingerprint"), fingerprint}};
    APIRequest request = requestWithMethod(
        "PUT", QStringLiteral("authorizations/clients/%1/%2").arg(clientSegment, fingerprintSegment), parameters);
    const QString login = user->rawLogin().isEmpty() ? user->login() : user->rawLogin();
    // requestWithMethod checked the address just for the client's own token. This header is added
    // later, so the check in sendChecked is the one that keeps the password off an unencrypted
    // connection.
    request.setHeader("Authorization", "Basic " + (login + u':' + password).toUtf8().toBase64());
    if (!oneTimePassword.isEmpty())
        request.setHeader(APIClientError::oneTimePasswordHeader, oneTimePassword.toUtf8());
    const QUrl url = request.url();
    return enqueueForModels<APIAuthorization>(request, false)
        .collect()
        .flattenMap([url](const std::vector<std::shared_ptr<APIAuthorization>> &authorizations) {
            // An answer without a token has already failed as a decoding error, since the model
            // requires that key; this catches one with no authorization at all.
            if (authorizations.empty())
                return rx::Signal<QString>::error(
                    APIClientError::jsonParsingFailed(url, QStringLiteral("The server granted no token.")));
            return rx::Signal<QString>::just(authorizations.front()->token());
        });
}
