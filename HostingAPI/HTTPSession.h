#pragma once

#include "APIRequest.h"
#include "APIResponse.h"
#include "Reactive/Signal.h"

#include <QHash>
#include <QString>

#include <deque>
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
// Requests to one server (scheme, host and port) run at most maximumRequestsPerServer at a time;
// the others wait in order of subscription, so a refresh that asks for hundreds of lists opens a
// handful of connections and no waiting request runs into its transfer timeout.
//
// Transport rules: cookies are neither stored nor sent (accounts on one server must not share a
// session), redirects are followed only to the same origin (a token never travels to another
// host), a transfer that stalls for 60 s fails, a request fails once its deadline has passed and
// once its answer grows past its size limit (both set by the request; see APIRequest), and
// certificates are verified; a certificate that verification refuses is accepted only when the
// user pinned it for the host (ServerTrustStore).
class HTTPSession {
public:
    static HTTPSession &shared();

    // A cold signal: each subscription sends the request once. It sends the answer, whatever its
    // status, and completes; a request that gets no HTTP answer fails with an error of
    // URLErrorDomain (a refused certificate carries the ServerTrust). Disposing aborts the request.
    rx::Signal<APIResponse> send(const APIRequest &request);

    static constexpr int transferTimeoutMilliseconds = 60000;
    static constexpr int maximumRequestsPerServer = 4;

private:
    struct RequestState;
    struct ServerSlots {
        int running = 0;
        // Each waiting request's state and the block that starts it.
        std::deque<std::pair<std::shared_ptr<RequestState>, std::function<void()>>> waiting;
    };

    HTTPSession();
    // Runs the block on the network thread; false when the session has stopped.
    bool perform(std::function<void()> block);
    void start(const APIRequest &request, const rx::SubscriberPtr<APIResponse> &subscriber,
               const std::shared_ptr<RequestState> &state);
    QNetworkAccessManager *networkManager();
    // Runs the block (which starts a request) now when the server has a free slot, else once one is
    // released; every block that ran must release its slot exactly once.
    void acquireSlot(const std::shared_ptr<RequestState> &state, std::function<void()> block);
    void releaseSlot(const QString &origin);
    // Gives the request's slot back, once.
    void finish(const std::shared_ptr<RequestState> &state);
    void shutDown();
    static void shutDownShared();

    std::mutex mutex;
    bool stopped = false;
    QThread *thread = nullptr;
    QObject *context = nullptr;
    QNetworkAccessManager *manager = nullptr;   // used on the network thread only
    QHash<QString, ServerSlots> slotsByOrigin;  // guarded by mutex
};
