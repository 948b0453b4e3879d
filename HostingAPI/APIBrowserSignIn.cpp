/*
 * Runs a browser sign-in in two halves joined by a random state. The first half, started by a
 * subscription, stores the subscriber and its server in a registry shared by the whole process and
 * opens the authorization page. The second half starts when the callback URL comes in: it takes
 * that entry out, exchanges the code for a token, fetches the user with it and passes the result
 * to the stored subscriber. A mutex guards the registry and is released before the opener or a
 * subscriber is called.
 */
#include "APIBrowserSignIn.h"

#include "HTTPSession.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <mutex>

namespace {

using SignedIn = std::pair<APIUserPtr, QString>;

// The server is kept with the subscriber so that the code is exchanged at the server whose page
// was opened; the callback handler takes nothing about the server from the URL.
struct Waiting {
    APIServer server;
    rx::SubscriberPtr<SignedIn> subscriber;
};

// The mutex is not recursive, and withdrawing a sign-in locks it, so code that may end a
// subscription must run after it is released.
struct Registry {
    std::mutex mutex;
    APIBrowserSignIn::URLOpener opener;
    QHash<QString, Waiting> waiting;  // by state
};

Registry &registry()
{
    static Registry shared;
    return shared;
}

QString newState()
{
    // Four 32-bit words from the system's generator make 16 bytes, written as 32 hexadecimal
    // digits, which need no escaping in a query.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

QUrl webURL(const APIServer &server, const QString &path)
{
    QUrl url = server.baseWebURL();
    QString base = url.path();
    // A base path of "/git/" is cut to "/git", so that the added path gives
    // "/git/login/oauth/authorize" without a double slash; a bare "/" becomes empty.
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + path);
    url.setQuery(QString());
    return url;
}

QUrl authorizationPageURL(const APIServer &server, APIAuthorizationScopes scopes, const QString &state)
{
    QUrl url = webURL(server, QStringLiteral("/login/oauth/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), APIClient::clientID());
    query.addQueryItem(QStringLiteral("scope"), APIClient::authorizationScopeNames(scopes).join(u','));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("redirect_uri"), APIBrowserSignIn::callbackURL().toString());
    url.setQuery(query);
    return url;
}

Error signInRefused(const QString &reason)
{
    return APIClientError::make(APIClientErrorAuthenticationFailed, QStringLiteral("The browser sign-in failed."),
                                {{ErrorLocalizedFailureReasonKey, reason}});
}

// The token the service grants for the code; the code and the client secret travel in the body.
rx::Signal<QString> exchangeCode(const APIServer &server, const QString &code)
{
    APIRequest request("POST", webURL(server, QStringLiteral("/login/oauth/access_token")));
    // The code and the client secret travel only encrypted.
    if (!APIClient::carriesCredentialsSafely(request.url()))
        return rx::Signal<QString>::error(APIClient::insecureAddressError(request.url()));
    request.setMaximumBodySize(APIClient::maximumAnswerSize);
    request.setDeadline(APIClient::answerDeadline);
    request.setHeader("Accept", "application/json");
    request.setHeader("Content-Type", "application/json; charset=utf-8");
    request.setHeader("User-Agent", APIClient::userAgent().toUtf8());
    request.setBody(QJsonDocument(QJsonObject{{QStringLiteral("client_id"), APIClient::clientID()},
                                              {QStringLiteral("client_secret"), APIClient::clientSecret()},
                                              {QStringLiteral("code"), code}})
                        .toJson(QJsonDocument::Compact));
    // Transport errors are translated before the answer is looked at, so the errors made from the
    // answer below pass through as they are.
    return HTTPSession::shared()
        .send(request)
        .catchError([](const Error &error) {
            return rx::Signal<APIResponse>::error(APIClientError::fromTransportError(error));
        })
        .flattenMap([](const APIResponse &response) {
            if (response.statusCode() < 200 || response.statusCode() >= 300)
                return rx::Signal<QString>::error(APIClientError::fromResponse(response));
            // A body that is not a JSON object reads as an empty object here, so it ends as a
            // missing token and not as a parsing error.
            const QJsonObject answer = QJsonDocument::fromJson(response.body()).object();
            const QString token = answer.value(QStringLiteral("access_token")).toString();
            if (!token.isEmpty())
                return rx::Signal<QString>::just(token);
            // A refusal can come with a success status. The description is preferred, then the
            // "error" value, then a fixed text.
            const QString reason = answer.value(QStringLiteral("error_description"))
                                       .toString(answer.value(QStringLiteral("error")).toString());
            return rx::Signal<QString>::error(
                signInRefused(reason.isEmpty() ? QStringLiteral("The server granted no token.") : reason));
        });
}

rx::Signal<SignedIn> fetchSignedInUser(const APIServer &server, const QString &token)
{
    // fetchUserInfo refuses a client that has no user, so a user with an empty login is used until
    // the server tells whose token it is.
    auto client = APIClient::authenticatedClient<APIClient>(APIUser::userWithRawLogin(QString(), server), token);
    return client->fetchUserInfo().map([token](const APIUserPtr &user) {
        user->setRawLogin(user->login());
        return SignedIn(user, token);
    });
}

}  // namespace

void APIBrowserSignIn::setURLOpener(URLOpener opener)
{
    std::lock_guard lock(registry().mutex);
    registry().opener = std::move(opener);
}

QUrl APIBrowserSignIn::callbackURL()
{
    return QUrl(QStringLiteral("vantrel-mac://oauth"));
}

bool APIBrowserSignIn::isWaitingForCallback()
{
    std::lock_guard lock(registry().mutex);
    return !registry().waiting.isEmpty();
}

rx::Signal<SignedIn> APIBrowserSignIn::authorize(const APIServer &server, APIAuthorizationScopes scopes)
{
    return rx::Signal<SignedIn>::create([server, scopes](const rx::SubscriberPtr<SignedIn> &subscriber) {
        if (APIClient::clientID().isEmpty()) {
            subscriber->sendError(APIClientError::invalidRequest(
                QStringLiteral("A browser sign-in needs the program's client identifier.")));
            return rx::Disposable();
        }
        // Its code and the token it brings would travel in clear text: no page is opened.
        if (const QUrl web = server.baseWebURL(); !APIClient::carriesCredentialsSafely(web)) {
            subscriber->sendError(APIClient::insecureAddressError(web));
            return rx::Disposable();
        }
        const QString state = newState();
        URLOpener opener;
        {
            // The entry is stored before the page opens: an answer could otherwise arrive before
            // there is a sign-in to match it. Without an opener nothing is stored.
            std::lock_guard lock(registry().mutex);
            opener = registry().opener;
            if (opener)
                registry().waiting.insert(state, Waiting{server, subscriber});
        }
        if (!opener) {
            subscriber->sendError(signInRefused(QStringLiteral("No web browser can be opened.")));
            return rx::Disposable();
        }
        // Removing a state that is already gone does nothing, so this may run after a callback
        // took the entry, or a second time.
        auto withdraw = [state] {
            std::lock_guard lock(registry().mutex);
            registry().waiting.remove(state);
        };
        subscriber->disposable().add(rx::Disposable::create(withdraw));
        if (!opener(authorizationPageURL(server, scopes, state))) {
            // The entry goes first, so that no later callback can find a sign-in that has already
            // failed.
            withdraw();
            subscriber->sendError(signInRefused(QStringLiteral("The web browser could not be opened.")));
        }
        return rx::Disposable();
    });
}

bool APIBrowserSignIn::completeSignInWithCallbackURL(const QUrl &url)
{
    const QUrl expected = callbackURL();
    const QUrlQuery query(url);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    std::optional<Waiting> waiting;
    if (url.scheme().compare(expected.scheme(), Qt::CaseInsensitive) == 0
        && url.host().compare(expected.host(), Qt::CaseInsensitive) == 0 && !state.isEmpty()) {
        std::lock_guard lock(registry().mutex);
        // Looking up and taking happen under one lock, so of two answers with the same state just
        // one gets the sign-in.
        if (registry().waiting.contains(state))
            waiting = registry().waiting.take(state);
    }
    if (!waiting) {
        VL_LOG(QStringLiteral("Refused a browser sign-in answer that no waiting sign-in asked for"));
        return false;
    }
    const rx::SubscriberPtr<SignedIn> subscriber = waiting->subscriber;
    const QString refusal = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // The entry is already taken, so a refusal ends this sign-in for good; the result is still
    // true because the URL was used.
    if (!refusal.isEmpty() || code.isEmpty()) {
        const QString reason = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        subscriber->sendError(signInRefused(reason.isEmpty() ? QStringLiteral("The server sent no code.") : reason));
        return true;
    }
    const APIServer server = waiting->server;
    // The exchange hangs on the subscriber's disposable, so disposing the sign-in also disposes
    // this work.
    subscriber->disposable().add(
        exchangeCode(server, code)
            .flattenMap([server](const QString &token) { return fetchSignedInUser(server, token); })
            .subscribe([subscriber](const SignedIn &signedIn) { subscriber->sendNext(signedIn); },
                       [subscriber](const Error &error) { subscriber->sendError(error); },
                       [subscriber] { subscriber->sendCompleted(); }));
    return true;
}
