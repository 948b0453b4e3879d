#pragma once

#include "APIRequest.h"
#include "APIResponse.h"
#include "Reactive/Signal.h"

#include <functional>
#include <mutex>

class QNetworkAccessManager;
class QObject;
class QThread;

// Sends the API client's HTTP requests.
//
// Threads: the process has one network thread with its own event loop, and the one
// QNetworkAccessManager lives there; it only starts requests, reads answers and aborts requests, so
// a busy subscriber never holds up the network. Answers are delivered on the global dispatch pool,
// never on the network thread and never on the main thread, which therefore never waits for the
// network. The thread is started on first use and stopped when the application object goes away.
//
// Transport rules: cookies are neither stored nor sent (accounts on one server must not share a
// session), redirects are followed only to the same origin (a token never travels to another
// host), a transfer that stalls for 60 s fails, and certificates are verified; a certificate that
// verification refuses is accepted only when the user pinned it for the host (ServerTrustStore).
class HTTPSession {
public:
    static HTTPSession &shared();

    // A cold signal: each subscription sends the request once. It sends the answer, whatever its
    // status, and completes; a request that gets no HTTP answer fails with an error of
    // URLErrorDomain (a refused certificate carries the ServerTrust). Disposing aborts the request.
    rx::Signal<APIResponse> send(const APIRequest &request);

    static constexpr int transferTimeoutMilliseconds = 60000;

private:
    struct RequestState;

    HTTPSession();
    // Runs the block on the network thread; false when the session has stopped.
    bool perform(std::function<void()> block);
    void start(const APIRequest &request, const rx::SubscriberPtr<APIResponse> &subscriber,
               const std::shared_ptr<RequestState> &state);
    QNetworkAccessManager *networkManager();
    void shutDown();
    static void shutDownShared();

    std::mutex mutex;
    bool stopped = false;
    QThread *thread = nullptr;
    QObject *context = nullptr;
    QNetworkAccessManager *manager = nullptr;  // used on the network thread only
};
