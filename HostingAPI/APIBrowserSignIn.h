#pragma once

#include "APIClient.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

// Browser sign-in (the service's OAuth web flow) for any server.
//
// A sign-in opens the server's authorization page ("<web address>/login/oauth/authorize") in the
// user's browser with the program's client identifier, the scopes and a "state" made of 128 random
// bits. The service sends the browser back to "vantrel-mac://oauth?code=…&state=…"; the program's
// URL-scheme handler hands that URL to completeSignInWithCallbackURL, which finds the waiting
// sign-in by its state and exchanges the code for a token
// ("<web address>/login/oauth/access_token", with the client secret in the body). The signed-in
// user is then fetched, so the client's user carries its login as its raw login.
//
// A server whose web address is not https gets no sign-in at all: no page is opened and no code or
// secret is sent (APIClientErrorSecureConnectionFailed).
//
// An answer whose state no waiting sign-in sent, an answer that comes when no sign-in is waiting,
// and a second answer for one sign-in are refused: they reach no server and change nothing. A code
// or state never reaches a log line.
class APIBrowserSignIn {
public:
    // Opens a web page in the user's browser; false when it could not. The program sets one that
    // asks the desktop; without one a browser sign-in fails at once.
    using URLOpener = std::function<bool(const QUrl &)>;
    static void setURLOpener(URLOpener opener);

    // "vantrel-mac://oauth", where the service sends the browser back.
    static QUrl callbackURL();

    // Sends one signed-in client of the class for the server, then completes; fails with the API
    // client's error. The page is opened, on the subscribing thread, when the signal is subscribed;
    // disposing the subscription withdraws the waiting sign-in.
    template <class C = APIClient>
    static rx::Signal<std::shared_ptr<C>> signInToServerUsingWebBrowser(const APIServer &server,
                                                                        APIAuthorizationScopes scopes)
    {
        return authorize(server, scopes).map([](const std::pair<APIUserPtr, QString> &signedIn) {
            return APIClient::authenticatedClient<C>(signedIn.first, signedIn.second);
        });
    }

    // Completes the waiting sign-in that sent the URL's state. Returns whether one took the URL.
    static bool completeSignInWithCallbackURL(const QUrl &url);

    // Whether a sign-in waits for the browser.
    static bool isWaitingForCallback();

private:
    // The signed-in user (its raw login set to its login) and the token.
    static rx::Signal<std::pair<APIUserPtr, QString>> authorize(const APIServer &server, APIAuthorizationScopes scopes);
};
