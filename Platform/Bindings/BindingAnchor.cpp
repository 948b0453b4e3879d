#include "BindingAnchor.h"

namespace rx::detail {

BindingAnchor *BindingAnchor::attach(QObject *object)
{
    VL_ASSERT(object != nullptr);
    VL_ASSERT(vl::isMainThread());
    return new BindingAnchor(object);
}

BindingAnchor::BindingAnchor(QObject *object) : QObject(object)
{
    setObjectName(QStringLiteral("rx.binding"));
    QPointer<BindingAnchor> self(this);
    endingDisposable = Disposable::create([self] {
        if (vl::isMainThread()) {
            if (self)
                self->end();
        } else {
            vl::postToMainThread([self] {
                if (self)
                    self->end();
            });
        }
    });
}

BindingAnchor::~BindingAnchor()
{
    // The bound object is going away: nothing may reach it any more.
    ended = true;
    disconnectAll();
    subscriptions.dispose();
}

void BindingAnchor::end()
{
    if (ended)
        return;
    ended = true;
    // Synchronously, so that no connection or value reaches an object the binding no longer may
    // touch (a view model destroyed a moment ago); the anchor itself goes in a later turn, as it
    // may be ending from inside one of its own callbacks.
    disconnectAll();
    subscriptions.dispose();
    deleteLater();
}

void BindingAnchor::addDisposable(const Disposable &disposable)
{
    subscriptions.add(disposable);
}

void BindingAnchor::addConnection(const QMetaObject::Connection &connection)
{
    if (ended)
        QObject::disconnect(connection);
    else
        connections.push_back(connection);
}

void BindingAnchor::disconnectAll()
{
    for (const auto &connection : connections)
        QObject::disconnect(connection);
    connections.clear();
}

}  // namespace rx::detail
