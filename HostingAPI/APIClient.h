#pragma once

#include "APIClientError.h"
#include "APICommit.h"
#include "APIIssue.h"
#include "APIOrganization.h"
#include "APIPublicKey.h"
#include "APIPullRequest.h"
#include "APIRepository.h"
#include "APIRequest.h"
#include "APIResponse.h"
#include "APIServer.h"
#include "APIServerMetadata.h"
#include "APITeam.h"
#include "APIUser.h"
#include "Log.h"
#include "Reactive/Signal.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <mutex>

class ModelClass;

// The scopes a password sign-in asks for, as bits of a scope set.
enum APIAuthorizationScope : unsigned {
    APIAuthorizationScopeUser = 1u << 3,             // "user"
    APIAuthorizationScopeRepository = 1u << 6,       // "repo"
    APIAuthorizationScopeOrganization = 1u << 8,     // "read:org"
    APIAuthorizationScopePublicKeyWrite = 1u << 11,  // "write:public_key"
};
using APIAuthorizationScopes = unsigned;

// A client of one hosting server's REST API, signed in (with a user and an OAuth token) or not.
//
// Requests are built relative to the server's API root and carry the client's default headers
// (among them "Accept"), the class-wide user agent and, when signed in, "Authorization: token …".
// Every request is a cold signal: nothing is sent until a subscription, each subscription sends
// anew, disposing aborts. Answers arrive on a thread of the global dispatch pool (see HTTPSession);
// callers that update views move them to the main thread themselves.
//
// A list answer is followed page by page through the "Link" header and gives one value per element
// across all pages. A "next" link to another origin is not followed (the request's token must not
// go there): the listing ends with what was read, and a log line says why. A link back to a page
// already read fails the listing instead of going round for ever. A request with an entity tag that
// the server answers with 304 completes without values: the caller keeps what it had. A failure is
// an error of APIClientErrorDomain (see APIClientError.h); a body that is not JSON of an acceptable
// content type, or JSON that cannot be read into the result class, fails the request and sends no
// object of that page.
//
// Names that go into a path (logins, repository names, SHAs) are checked: a name that is empty,
// "." or "..", or holds a slash, a backslash or a control character fails with
// APIClientErrorInvalidRequest and reaches no server.
//
// Clients are made with std::make_shared (directly or through the creating operations below, which
// take the client class, so that a subclass gets instances of its own class). The client's state is
// guarded by a lock; it may be used from any thread.
class APIClient {
public:
    explicit APIClient(const APIServer &server);
    virtual ~APIClient();
    APIClient(const APIClient &) = delete;
    APIClient &operator=(const APIClient &) = delete;

    // ---- Class-wide settings

    static void setUserAgent(const QString &userAgent);
    static QString userAgent();
    // The program's registration with the hosting service, sent with password sign-ins.
    static void setClientID(const QString &clientID, const QString &clientSecret);
    static QString clientID();
    static QString clientSecret();
    // Media types that JSON answers may have, for every client of the process.
    static void addAcceptableContentType(const QString &mediaType);
    static bool isAcceptableContentType(const QString &mediaType);
    // The "Accept" header a new client sends.
    static QByteArray defaultAcceptHeader();  // "application/vnd.vantrel.v3+json"
    // The service's names of the scopes in the set ("user", "repo", "read:org", "write:public_key").
    static QStringList authorizationScopeNames(APIAuthorizationScopes scopes);

    // ---- Where credentials may go

    // Whether a credential (a token, a password, a browser sign-in's code or the client secret) may
    // travel to the address: only over https. A signed-in client builds no request for another
    // address, and a request that carries "Authorization" to one is refused before it is sent
    // (APIClientErrorSecureConnectionFailed): a token never travels in clear text, whatever the
    // server's address or its answers say.
    static bool carriesCredentialsSafely(const QUrl &url);
    // Test programs that talk to a plain-HTTP server on this computer allow http to the loopback
    // addresses; the program never does.
    static void allowPlainHTTPToLoopbackForTesting(bool allowed);
    static bool allowsPlainHTTPToLoopbackForTesting();
    // The refusal of a credential for the address.
    static Error insecureAddressError(const QUrl &url);

    // ---- How much of an answer a request reads

    // Every request the client builds reads at most maximumAnswerSize bytes of answer within
    // answerDeadline; each page of a listing (listingRequest) at most maximumListingPageSize within
    // listingPageDeadline. A longer answer fails the request with an error that names the limit, a
    // slower one with a timeout that names the deadline; nothing more of it is read.
    static constexpr qint64 maximumAnswerSize = 4 * 1024 * 1024;
    static constexpr qint64 maximumListingPageSize = 32 * 1024 * 1024;
    static constexpr std::chrono::seconds answerDeadline{60};
    static constexpr std::chrono::seconds listingPageDeadline{120};
    // The request with the limits of a listing's page.
    static APIRequest listingRequest(APIRequest request);

    // ---- Creating

    template <class C = APIClient>
    static std::shared_ptr<C> unauthenticatedClient(const APIServer &server)
    {
        return std::make_shared<C>(server);
    }

    // A signed-in client for the user (whose server it talks to) and the token.
    template <class C = APIClient>
    static std::shared_ptr<C> authenticatedClient(const APIUserPtr &user, const QString &token)
    {
        VL_ASSERT(user != nullptr);
        VL_ASSERT(!token.isEmpty());
        auto client = std::make_shared<C>(user->server());
        static_cast<APIClient &>(*client).setAuthentication(user, token);
        return client;
    }

    // Password sign-in: asks the user's server for an OAuth token for this program with the user's
    // raw login and password (basic authentication) and, when given, the one-time password; sends one
    // signed-in client for the user and the token. Fails with the two-factor error (carrying the
    // medium) when the server wants a one-time password.
    template <class C = APIClient>
    static rx::Signal<std::shared_ptr<C>> signIn(const APIUserPtr &user, const QString &password,
                                                 const QString &oneTimePassword, APIAuthorizationScopes scopes,
                                                 const QString &note, const QUrl &noteURL, const QString &fingerprint)
    {
        VL_ASSERT(user != nullptr);
        return rx::Signal<std::shared_ptr<C>>::defer([=] {
            std::shared_ptr<APIClient> signingClient = unauthenticatedClient<C>(user->server());
            return signingClient
                ->requestAuthorizationToken(user, password, oneTimePassword, scopes, note, noteURL, fingerprint)
                .map([user](const QString &token) { return authenticatedClient<C>(user, token); });
        });
    }

    // ---- State

    APIServer server() const { return apiServer; }
    // The signed-in user; null for a client that is not signed in.
    APIUserPtr user() const;
    QString token() const;
    bool isAuthenticated() const;

    void setDefaultHeader(const QByteArray &name, const QByteArray &value);
    QByteArray defaultHeader(const QByteArray &name) const;

    // ---- Building and sending requests

    // A request for the path below the API root ("user/repos"; segments that came from outside must
    // have gone through pathSegment). Parameters go into the query of GET, HEAD and DELETE requests
    // and into a JSON body otherwise. The entity tag, when given, makes the request conditional.
    APIRequest requestWithMethod(const QByteArray &method, const QString &path, const QVariantMap &parameters = {},
                                 const QString &notMatchingEtag = {}) const;
    // Sends the request and reads the answer into objects of the result class (one response per
    // object); without a result class, one response without an object. See the class comment.
    rx::Signal<APIResponse> enqueueRequest(const APIRequest &request, const ModelClass *resultClass,
                                           bool fetchAllPages = true) const;
    // Sends the request and gives the answer as it is, whatever its status (also 304); fails only
    // when no answer came.
    rx::Signal<APIResponse> sendRequest(const APIRequest &request) const;

    // The name percent-encoded for one path segment; empty when it cannot be one.
    static QString pathSegment(const QString &name);

    // ---- Requests

    // The server's metadata ("meta"); works without signing in.
    rx::Signal<APIServerMetadataPtr> fetchMetadata() const;
    // The signed-in user ("user").
    rx::Signal<APIUserPtr> fetchUserInfo() const;
    // Any user by login ("users/%@").
    rx::Signal<APIUserPtr> fetchUserWithLogin(const QString &login) const;
    // The signed-in user's organizations ("user/orgs").
    rx::Signal<APIOrganizationPtr> fetchUserOrganizations() const;
    rx::Signal<APIOrganizationPtr> fetchOrganizationInfo(const APIOrganization &organization) const;
    rx::Signal<APIRepositoryPtr> fetchRepositoriesForOrganization(const APIOrganization &organization) const;
    rx::Signal<APITeamPtr> fetchTeamsForOrganization(const APIOrganization &organization) const;
    // The repositories the signed-in user can reach, own and of organizations ("user/repos").
    rx::Signal<APIRepositoryPtr> fetchUserRepositories() const;
    // One repository by name and owner login; a fork's answer carries its fork parent.
    rx::Signal<APIRepositoryPtr> fetchRepository(const QString &name, const QString &ownerLogin) const;
    rx::Signal<APIPullRequestPtr> fetchOpenPullRequests(const QString &name, const QString &ownerLogin) const;
    // head: a branch name of the repository, or "owner:branch" for a branch of a fork.
    rx::Signal<APIPullRequestPtr> createPullRequest(const APIRepository &repository, const QString &title,
                                                    const QString &body, const QString &baseBranch,
                                                    const QString &headBranch) const;
    // The issues of the repository in the state, changed since the date when it is valid; one response
    // per issue across all pages, each with its parsed APIIssue.
    rx::Signal<APIResponse> fetchIssuesForRepository(const APIRepository &repository, APIIssueStateFilter state,
                                                     const QString &notMatchingEtag = {},
                                                     const QDateTime &since = {}) const;
    rx::Signal<APICommitPtr> fetchCommit(const APIRepository &repository, const QString &sha) const;
    // The signed-in user's public keys ("user/keys") and adding one.
    rx::Signal<APIPublicKeyPtr> fetchPublicKeys() const;
    rx::Signal<APIPublicKeyPtr> postPublicKey(const QString &publicKey, const QString &title) const;
    // A new repository of the signed-in user, or of an organization (optionally giving a team access).
    rx::Signal<APIRepositoryPtr> createRepository(const QString &name, const QString &description,
                                                  bool isPrivate) const;
    rx::Signal<APIRepositoryPtr> createRepository(const QString &name, const APIOrganization &organization,
                                                  const APITeamPtr &team, const QString &description,
                                                  bool isPrivate) const;

protected:
    void setAuthentication(const APIUserPtr &user, const QString &token);
    // The password sign-in's request, sent by this client; sends the granted token.
    rx::Signal<QString> requestAuthorizationToken(const APIUserPtr &user, const QString &password,
                                                  const QString &oneTimePassword, APIAuthorizationScopes scopes,
                                                  const QString &note, const QUrl &noteURL,
                                                  const QString &fingerprint) const;

    // enqueueRequest with the parsed objects as values.
    template <class M>
    rx::Signal<std::shared_ptr<M>> enqueueForModels(const APIRequest &request, bool fetchAllPages = true) const
    {
        return enqueueRequest(request, &M::staticModelClass(), fetchAllPages)
            .filter([](const APIResponse &response) { return response.parsed<M>() != nullptr; })
            .map([](const APIResponse &response) { return response.parsed<M>(); });
    }

    // "repos/OWNER/NAME" followed by the suffix; an invalid request when a name is unusable.
    APIRequest repositoryRequest(const QByteArray &method, const QString &ownerLogin, const QString &name,
                                 const QString &suffix, const QVariantMap &parameters = {},
                                 const QString &notMatchingEtag = {}) const;

private:
    mutable std::mutex mutex;
    const APIServer apiServer;
    APIUserPtr signedInUser;
    QString oauthToken;
    QList<QPair<QByteArray, QByteArray>> defaultHeaders;
};
