/*
 * Sends HTTP requests on one dedicated network thread and delivers answers and errors on a global
 * dispatch queue. A subscription first takes a slot for its origin, or waits in line when the
 * origin is at its limit, and is then posted to the network thread, where start() creates the
 * reply and connects its signals. The handler of the finished signal frees the slot and decides
 * between answer and error. A RequestState shared by these closures carries cancellation and the
 * reason for an abort, while the mutex guards the slot table and the stopped flag.
 */
#include "HTTPSession.h"

#include "Dispatch/DispatchQueue.h"
#include "ServerTrust.h"
#include "ServerTrustStore.h"
#include "URLError.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <atomic>

// Shared by the closures of one subscription and alive as long as the last of them. The two
// atomics are touched from several threads; origin is written before the state is handed on and
// only read afterwards.
struct HTTPSession::RequestState {
    std::atomic<bool> cancelled{false};
    // Set once the request's server slot has been given back.
    std::atomic<bool> released{false};
    QString origin;
    // Network thread only.
    QNetworkReply *reply = nullptr;
    // Filled when the server's certificate was refused, and read when the failed handshake is
    // turned into an error.
    ServerTrust trust;
    // Set when the answer grew past the request's maximum body size.
    bool tooLarge = false;
    // Set when the request's deadline passed before the answer was in.
    bool pastDeadline = false;
};

namespace {

// Subscribers run on the global queue, so a slow one does not hold up the network thread that
// serves all requests.
void deliver(const rx::SubscriberPtr<APIResponse> &subscriber, const APIResponse &response)
{
    vl::DispatchQueue::global().async([subscriber, response] {
        subscriber->sendNext(response);
        subscriber->sendCompleted();
    });
}

void deliverError(const rx::SubscriberPtr<APIResponse> &subscriber, const Error &error)
{
    vl::DispatchQueue::global().async([subscriber, error] { subscriber->sendError(error); });
}

// The first error with a case of its own decides and others are skipped: a host name mismatch
// followed by an expired certificate gives "untrusted", the reverse order gives "bad date".
URLErrorCode codeForCertificateErrors(const QList<QSslError::SslError> &errors)
{
    for (QSslError::SslError error : errors) {
        switch (error) {
        case QSslError::CertificateExpired:
            return URLErrorServerCertificateHasBadDate;
        case QSslError::CertificateNotYetValid:
            return URLErrorServerCertificateNotYetValid;
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
            return URLErrorServerCertificateHasUnknownRoot;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
        case QSslError::HostNameMismatch:
            return URLErrorServerCertificateUntrusted;
        default:
            break;
        }
    }
    return URLErrorSecureConnectionFailed;
}

// A cancelled operation can be read as a timeout here because the finished handler has already
// dealt with disposal, the size limit and the deadline.
URLErrorCode codeForNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return URLErrorCannotConnectToHost;
    case QNetworkReply::HostNotFoundError:
        return URLErrorCannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:  // the transfer timeout aborts the reply
        return URLErrorTimedOut;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return URLErrorNetworkConnectionLost;
    case QNetworkReply::SslHandshakeFailedError:
        return URLErrorSecureConnectionFailed;
    case QNetworkReply::TooManyRedirectsError:
        return URLErrorHTTPTooManyRedirects;
    case QNetworkReply::InsecureRedirectError:
        return URLErrorBadServerResponse;
    case QNetworkReply::ProtocolUnknownError:
        return URLErrorUnsupportedURL;
    default:
        return URLErrorUnknown;
    }
}

// Whether the reply failed below HTTP: no connection, no TLS, a cut-off transfer. Errors above
// (404, 500 and the like) are answers and are judged by the API client.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // Qt numbers connection and proxy errors below 200 and content errors from 201: a refused
    // connection (1) is a failure, a 404 (203) is not. ProtocolFailure (399) lies above the bound
    // and has to be named.
    return error != QNetworkReply::NoError
        && (int(error) < 200 || error == QNetworkReply::ProtocolFailure || error == QNetworkReply::InsecureRedirectError
            || error == QNetworkReply::TooManyRedirectsError);
}

Error transportError(QNetworkReply *reply, const ServerTrust &trust)
{
    // User info is stripped so that credentials in a URL do not travel with the error.
    const QString urlText = reply->url().toString(QUrl::RemoveUserInfo);
    QVariantMap userInfo{{URLErrorFailingURLKey, urlText}, {ErrorURLKey, urlText}};
    int code = codeForNetworkError(reply->error());
    // A handshake can also fail without a refused certificate; no trust is recorded then, and the
    // next branch describes the error.
    if (reply->error() == QNetworkReply::SslHandshakeFailedError && !trust.isNull()) {
        code = codeForCertificateErrors(trust.errors());
        userInfo.insert(URLErrorFailingPeerTrustKey, QVariant::fromValue(trust));
        userInfo.insert(
            ErrorLocalizedDescriptionKey,
            QStringLiteral("The certificate for this server is invalid. You might be connecting to a server "
                           "that is pretending to be “%1”, which could put your confidential information "
                           "at risk.")
                .arg(trust.host()));
        userInfo.insert(ErrorLocalizedFailureReasonKey, trust.errorDescriptions().join(u' '));
    } else if (code == URLErrorSecureConnectionFailed) {
        userInfo.insert(
            ErrorLocalizedDescriptionKey,
            QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made."));
        userInfo.insert(ErrorLocalizedFailureReasonKey, reply->errorString());
    } else if (code == URLErrorTimedOut) {
        userInfo.insert(ErrorLocalizedDescriptionKey, QStringLiteral("The request timed out."));
    } else {
        userInfo.insert(ErrorLocalizedDescriptionKey, QStringLiteral("Could not connect to the server."));
        userInfo.insert(ErrorLocalizedFailureReasonKey, reply->errorString());
    }
    return Error(URLErrorDomain, code, userInfo);
}

Error tooLargeError(const QUrl &url, qint64 limit)
{
    const QString urlText = url.toString(QUrl::RemoveUserInfo);
    // The C locale keeps the text the same on every system: 10485760 gives "10 MiB".
    const QString size = QLocale::c().formattedDataSize(limit, 0, QLocale::DataSizeIecFormat);
    return Error(URLErrorDomain, URLErrorDataLengthExceedsMaximum,
                 {{ErrorLocalizedDescriptionKey, QStringLiteral("The server's answer is too large.")},
                  {ErrorLocalizedFailureReasonKey,
                   QStringLiteral("The answer is longer than %1, the most this request reads.").arg(size)},
                  {URLErrorFailingURLKey, urlText},
                  {ErrorURLKey, urlText}});
}

Error pastDeadlineError(const QUrl &url, std::chrono::milliseconds deadline)
{
    const QString urlText = url.toString(QUrl::RemoveUserInfo);
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    // Seconds are rounded down: 1500 ms reads "1 s", while 500 ms stays "500 ms".
    const QString limit =
        seconds > 0 ? QStringLiteral("%1 s").arg(seconds) : QStringLiteral("%1 ms").arg(deadline.count());
    return Error(
        URLErrorDomain, URLErrorTimedOut,
        {{ErrorLocalizedDescriptionKey, QStringLiteral("The request timed out.")},
         {ErrorLocalizedFailureReasonKey,
          QStringLiteral("The answer did not arrive whole within %1, the longest this request waits.").arg(limit)},
         {URLErrorFailingURLKey, urlText},
         {ErrorURLKey, urlText}});
}

Error stoppedError(const QUrl &url)
{
    return Error(URLErrorDomain, URLErrorCancelled,
                 {{ErrorLocalizedDescriptionKey, QStringLiteral("The network connection has been shut down.")},
                  {URLErrorFailingURLKey, url.toString(QUrl::RemoveUserInfo)}});
}

}  // namespace

HTTPSession &HTTPSession::shared()
{
    // Made once and never destroyed: its thread is stopped when the application object goes away.
    static HTTPSession *session = new HTTPSession();
    return *session;
}

HTTPSession::HTTPSession()
{
    thread = new QThread();
    thread->setObjectName(QStringLiteral("HostingAPI.network"));
    // Lives on the network thread, so blocks queued with it as their receiver run there. It has no
    // parent because Qt does not move an object that has one.
    context = new QObject();
    context->moveToThread(thread);
    thread->start();
    qAddPostRoutine(&HTTPSession::shutDownShared);
}

void HTTPSession::shutDownShared()
{
    shared().shutDown();
}

void HTTPSession::shutDown()
{
    {
        std::lock_guard lock(mutex);
        if (stopped)
            return;
        // Set under the mutex that perform() holds while posting, so no block can be queued behind
        // the closing one below or reach the context after its deletion. Blocks posted earlier
        // still run first.
        stopped = true;
    }
    QMetaObject::invokeMethod(
        context,
        [this] {
            // The manager was created on the network thread and has to be deleted there.
            delete manager;
            manager = nullptr;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // The thread must have ended before the context and the thread object are deleted.
    thread->wait();
    delete context;
    context = nullptr;
    delete thread;
    thread = nullptr;
}

// Posts a block to the network thread. Once the session is stopped the block is dropped and false
// returned, and the caller has to settle what the block would have done.
bool HTTPSession::perform(std::function<void()> block)
{
    std::lock_guard lock(mutex);
    if (stopped)
        return false;
    // Queued even when called on the network thread itself, so the block does not run while the
    // mutex is held.
    QMetaObject::invokeMethod(context, std::move(block), Qt::QueuedConnection);
    return true;
}

// Call on the network thread only: the manager belongs to the thread that creates it, and the
// pointer has no lock.
QNetworkAccessManager *HTTPSession::networkManager()
{
    if (!manager) {
        manager = new QNetworkAccessManager();
        // Redirects are followed only within the same scheme, host and port, so the request's
        // headers are not carried to another server.
        manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        manager->setCookieJar(nullptr);
    }
    return manager;
}

rx::Signal<APIResponse> HTTPSession::send(const APIRequest &request)
{
    // Nothing is sent until this block runs, and each run makes its own state and its own request.
    return rx::Signal<APIResponse>::create([this, request](const rx::SubscriberPtr<APIResponse> &subscriber) {
        auto state = std::make_shared<RequestState>();
        const QUrl url = request.url();
        // The key under which requests share slots. A URL without a port gets -1, so its key ends
        // in ":-1".
        state->origin = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':'
            + QString::number(url.port(-1));
        acquireSlot(state, [this, request, subscriber, state] {
            // The request may have been disposed while it waited. It holds a slot by now, which
            // must go back or the origin would lose it for good.
            if (state->cancelled) {
                finish(state);
                return;
            }
            // After shutdown no reply will ever finish, so the slot and the subscriber are settled
            // here.
            if (!perform([this, request, subscriber, state] { start(request, subscriber, state); })) {
                finish(state);
                deliverError(subscriber, stoppedError(request.url()));
            }
        });
        return rx::Disposable::create([this, state] {
            // The flag is set before the abort is posted: a start() that has not run yet sees the
            // flag, and one that has run left a reply to abort. After the answer is in, the
            // pointer is null and nothing happens.
            state->cancelled = true;
            perform([state] {
                if (state->reply)
                    state->reply->abort();
            });
        });
    });
}

void HTTPSession::acquireSlot(const std::shared_ptr<RequestState> &state, std::function<void()> block)
{
    {
        std::lock_guard lock(mutex);
        ServerSlots &serverSlots = slotsByOrigin[state->origin];
        // At the limit the block is stored and runs later, on whichever thread gives a slot back.
        if (serverSlots.running >= maximumRequestsPerServer) {
            serverSlots.waiting.emplace_back(state, std::move(block));
            return;
        }
        ++serverSlots.running;
    }
    // Called outside the lock, because the block goes on to perform() or finish(), which lock the
    // same mutex.
    block();
}

void HTTPSession::releaseSlot(const QString &origin)
{
    std::function<void()> next;
    {
        std::lock_guard lock(mutex);
        auto it = slotsByOrigin.find(origin);
        if (it == slotsByOrigin.end())
            return;
        // Requests disposed while they waited never start and hold no slot.
        while (!it->waiting.empty() && it->waiting.front().first->cancelled) {
            // A request dropped from the line never held a slot; the mark keeps a later finish()
            // from giving one back.
            it->waiting.front().first->released = true;
            it->waiting.pop_front();
        }
        if (it->waiting.empty()) {
            // With 3 running and nobody waiting the count drops to 2; with someone waiting it
            // stays 3, as the slot changes hands. At 0 the entry goes, so the table does not grow
            // with each origin ever used.
            if (--it->running == 0)
                slotsByOrigin.erase(it);
            return;
        }
        // The slot passes straight to the next waiting request.
        next = std::move(it->waiting.front().second);
        it->waiting.pop_front();
    }
    // Outside the lock, since the block may call finish() and so come back here: when it was
    // cancelled meanwhile or the session has stopped, the line drains one request after another.
    next();
}

void HTTPSession::finish(const std::shared_ptr<RequestState> &state)
{
    // The exchange lets only the first caller through, so a slot is not given back twice.
    if (!state->released.exchange(true))
        releaseSlot(state->origin);
}

void HTTPSession::start(const APIRequest &request, const rx::SubscriberPtr<APIResponse> &subscriber,
                        const std::shared_ptr<RequestState> &state)
{
    // Disposal may have come between the posting of this call and its run.
    if (state->cancelled) {
        finish(state);
        return;
    }
    QNetworkRequest networkRequest(request.url());
    for (const auto &[name, value] : request.headers())
        networkRequest.setRawHeader(name, value);
    // Cookies are neither sent nor stored and the cache is bypassed, so requests do not influence
    // one another and every answer comes from the network.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setTransferTimeout(transferTimeoutMilliseconds);
    // A compressed answer would be unpacked past the size limit (a few kilobytes can hold
    // gigabytes): an answer with a limit comes as it is, so the limit counts what is read.
    if (request.maximumBodySize() > 0 && request.header("Accept-Encoding").isEmpty())
        networkRequest.setRawHeader("Accept-Encoding", "identity");

    QNetworkAccessManager *network = networkManager();
    // Upper case lets "get" match as well. Methods without a branch, such as PATCH, go out as
    // custom requests, and so does a DELETE with a body, since deleteResource() takes none.
    const QByteArray method = request.method().toUpper();
    QNetworkReply *reply = nullptr;
    if (method == "GET")
        reply = network->get(networkRequest);
    else if (method == "HEAD")
        reply = network->head(networkRequest);
    else if (method == "POST")
        reply = network->post(networkRequest, request.body());
    else if (method == "PUT")
        reply = network->put(networkRequest, request.body());
    else if (method == "DELETE" && request.body().isEmpty())
        reply = network->deleteResource(networkRequest);
    else
        reply = network->sendCustomRequest(networkRequest, method, request.body());
    // From here on a disposal can abort the transfer.
    state->reply = reply;

    // Unless the errors are ignored inside this handler, Qt fails the handshake and the reply
    // finishes with SslHandshakeFailedError.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, state](const QList<QSslError> &errors) {
        QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
        // When the chain is not available, the first certificate attached to an error takes its
        // place.
        if (chain.isEmpty()) {
            for (const QSslError &error : errors) {
                if (!error.certificate().isNull()) {
                    chain.append(error.certificate());
                    break;
                }
            }
        }
        const QString host = reply->url().host();
        // The server's own certificate comes first in the chain, and it is looked up for this
        // host. A pin lets just the errors listed here pass.
        if (!chain.isEmpty() && ServerTrustStore::shared().isPinned(host, chain.first())) {
            reply->ignoreSslErrors(errors);
            return;
        }
        state->trust = ServerTrust(host, reply->url().port(443), chain, errors);
    });

    if (const qint64 limit = request.maximumBodySize(); limit > 0) {
        // The announced length is checked as soon as the headers are in, and what arrives as it
        // arrives, so a long answer is cut off rather than read into memory.
        const auto checkLength = [reply, state, limit](qint64 received) {
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            // A length equal to the limit passes: with a limit of 1000, 1000 bytes are read and
            // 1001 abort. The announced length may be absent, in which case only the received
            // count applies.
            if (received > limit || (announced.isValid() && announced.toLongLong() > limit)) {
                // The flag comes before abort(), because abort() leads to the finished handler,
                // which reads it.
                state->tooLarge = true;
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [checkLength] { checkLength(0); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [checkLength](qint64 received, qint64) { checkLength(received); });
    }

    if (const auto deadline = request.deadline(); deadline.count() > 0) {
        // The transfer timeout starts again with every byte; this one does not.
        auto *timer = new QTimer(reply);
        // The timer is a child of the reply and goes with it, so it cannot fire on a deleted
        // reply.
        timer->setSingleShot(true);
        timer->setTimerType(Qt::CoarseTimer);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, state] {
            state->pastDeadline = true;
            reply->abort();
        });
        timer->start(deadline);
    }

    QObject::connect(
        reply, &QNetworkReply::finished, reply,
        [this, reply, state, subscriber, limit = request.maximumBodySize(), deadline = request.deadline()] {
            // Deletion is deferred because this handler runs inside a signal of the reply, which
            // is still read below.
            reply->deleteLater();
            state->reply = nullptr;
            // The slot goes back before the outcome is judged, so none of the early returns can
            // keep it.
            finish(state);
            // A disposed subscriber gets neither an answer nor an error.
            if (state->cancelled)
                return;
            // The two abort reasons are tested before the reply's own error, which would show only
            // a cancelled operation and be reported as a plain timeout. The byte count also
            // catches an oversized body that no earlier check stopped.
            if (state->tooLarge || (limit > 0 && reply->bytesAvailable() > limit)) {
                deliverError(subscriber, tooLargeError(reply->url(), limit));
                return;
            }
            if (state->pastDeadline) {
                deliverError(subscriber, pastDeadlineError(reply->url(), deadline));
                return;
            }
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A success whose body could not be read whole (cut off, or not unpacked) is no answer.
            const bool brokenSuccess =
                reply->error() != QNetworkReply::NoError && status.toInt() >= 200 && status.toInt() < 300;
            // A 404 with its body goes on as an answer; a 200 cut off midway, or a reply without a
            // status code, becomes an error.
            if (isTransportFailure(reply->error()) || brokenSuccess || !status.isValid() || status.toInt() <= 0) {
                deliverError(subscriber, transportError(reply, state->trust));
                return;
            }
            QList<APIResponse::Header> headers;
            for (const auto &pair : reply->rawHeaderPairs())
                headers.append({pair.first, pair.second});
            // Carries the reply's URL, which after a redirect is not the one requested, so
            // relative page links resolve against the final address.
            deliver(subscriber, APIResponse(reply->url(), status.toInt(), headers, reply->readAll()));
        });
}
