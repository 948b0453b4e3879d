#pragma once

#include "Log.h"
#include "MainThread.h"
#include "Reactive/Reactive.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace rx::detail {

// The lifetime of one binding: a QObject child of the bound object, so it dies with it. It holds the
// binding's subscriptions and Qt connections; ending it (end(), the bound object's destruction, or
// a source that ends) disposes and disconnects them all at once and removes the anchor.
//
// Main thread only. Values that sources send on other threads are handed to the main thread and
// dropped there when the binding has ended meanwhile.
class BindingAnchor final : public QObject {
public:
    // A new anchor on the object, which must live on the main thread.
    static BindingAnchor *attach(QObject *object);
    ~BindingAnchor() override;

    // The disposable that ends the binding from outside (any thread).
    Disposable ending() const { return endingDisposable; }
    void end();
    bool hasEnded() const { return ended; }

    void addDisposable(const Disposable &disposable);
    void addConnection(const QMetaObject::Connection &connection);

    // Applies each value of the signal on the main thread while the binding lasts. A source that
    // fails or completes ends the whole binding; a failure is logged, as a binding expects none.
    template <class T, class Apply>
    void follow(const Signal<T> &source, Apply apply)
    {
        QPointer<BindingAnchor> self(this);
        auto onMain = [self](std::function<void()> block) {
            if (vl::isMainThread()) {
                if (self && !self->ended)
                    block();
            } else {
                vl::postToMainThread([self, block = std::move(block)] {
                    if (self && !self->ended)
                        block();
                });
            }
        };
        addDisposable(source.subscribe(
            [onMain, apply](const T &value) { onMain([apply, value] { apply(value); }); },
            [onMain, self](const Error &error) {
                VL_LOG(QStringLiteral("A bound signal failed; the binding ends: %1").arg(error.localizedDescription()));
                onMain([self] { self->end(); });
            },
            [onMain, self] { onMain([self] { self->end(); }); }));
    }

private:
    explicit BindingAnchor(QObject *object);
    void disconnectAll();

    CompoundDisposable subscriptions;
    std::vector<QMetaObject::Connection> connections;
    Disposable endingDisposable;
    bool ended = false;
};

}  // namespace rx::detail
