#pragma once

#include "BindingAnchor.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <type_traits>

// Bindings between view models and Qt objects. Every screen binds its widgets to its view model
// with these instead of writing its own connect-and-lambda plumbing:
//
//   rx::bind(viewModel->title, titleLabel, &QLabel::setText);                 // property -> widget
//   rx::bindFromWidget(field, &QLineEdit::textChanged, &QLineEdit::text, viewModel->name);
//   rx::bindTwoWay(viewModel->path, field, &QLineEdit::setText, &QLineEdit::textChanged, &QLineEdit::text);
//   rx::bindCommand(viewModel->syncCommand, syncButton, {.executingIndicator = spinner});  (CommandBinding.h)
//
// What every binding promises:
// - It applies values on the main thread; values a source sends on another thread are handed over.
// - It ends when the widget is destroyed or its source ends (a Property's signals end when the
//   property, and so its view model, is destroyed), whichever comes first, and when the returned
//   disposable is disposed. After the end nothing reaches the widget or the property.
// - Bindings are made on the main thread.
namespace rx {

namespace detail {

template <class Target, class Apply, class T>
void applyTo(Target *target, const Apply &apply, const T &value)
{
    if constexpr (std::is_invocable_v<const Apply &, Target *, const T &>)
        std::invoke(apply, target, value);
    else
        std::invoke(apply, value);
}

template <class W, class Getter>
using WidgetValue = std::decay_t<std::invoke_result_t<const Getter &, W *>>;

}  // namespace detail

// Applies every value of the signal to the target: a member function of the target (a setter such
// as &QLabel::setText) or a function of the value alone.
template <class T, class Target, class Apply>
Disposable bind(const Signal<T> &source, Target *target, Apply apply)
{
    auto *anchor = detail::BindingAnchor::attach(target);
    QPointer<Target> guard(target);
    anchor->follow(source, [guard, apply = std::move(apply)](const T &value) {
        if (guard)
            detail::applyTo(guard.data(), apply, value);
    });
    return anchor->ending();
}

// The property's current value and every later one.
template <class T, class Target, class Apply>
Disposable bind(const Property<T> &property, Target *target, Apply apply)
{
    return bind(property.values(), target, std::move(apply));
}

// The widget's value (read with the getter) now and after every change its Qt signal announces;
// completes when the widget is destroyed. Subscribe on the main thread.
template <class W, class S, class Getter, class... Args>
Signal<detail::WidgetValue<W, Getter>> widgetValues(W *widget, void (S::*changed)(Args...), Getter getter)
{
    using T = detail::WidgetValue<W, Getter>;
    VL_ASSERT(widget != nullptr);
    QPointer<W> guard(widget);
    return Signal<T>::create([guard, changed, getter](const SubscriberPtr<T> &subscriber) {
        VL_ASSERT(vl::isMainThread());
        if (!guard) {
            subscriber->sendCompleted();
            return Disposable();
        }
        W *object = guard.data();
        subscriber->sendNext(std::invoke(getter, object));
        auto changes = QObject::connect(object, changed, object, [guard, getter, subscriber] {
            if (guard)
                subscriber->sendNext(std::invoke(getter, guard.data()));
        });
        auto destruction = QObject::connect(object, &QObject::destroyed, [subscriber] { subscriber->sendCompleted(); });
        return Disposable::create([changes, destruction] {
            QObject::disconnect(changes);
            QObject::disconnect(destruction);
        });
    });
}

// Sets the property to the widget's value now and after every change the widget announces.
template <class T, class W, class S, class Getter, class... Args>
Disposable bindFromWidget(W *widget, void (S::*changed)(Args...), Getter getter, const Property<T> &property)
{
    auto *anchor = detail::BindingAnchor::attach(widget);
    const Property<T> *target = &property;
    // The property's end ends the binding before anything could set it again.
    anchor->follow(property.values().ignoreValues(), [](const T &) {});
    if (anchor->hasEnded())
        return anchor->ending();
    QPointer<W> guard(widget);
    auto update = [guard, getter, target] {
        if (guard)
            target->set(T(std::invoke(getter, guard.data())));
    };
    anchor->addConnection(QObject::connect(widget, changed, anchor, update));
    update();
    return anchor->ending();
}

// Binds the property and the widget both ways. The widget takes the property's value first; from
// then on a value set on the property goes to the widget (unless the widget shows it already, so a
// text field keeps its cursor) and a change the widget announces goes to the property. A change
// is never echoed back to the side it came from.
template <class T, class W, class Setter, class S, class Getter, class... Args>
Disposable bindTwoWay(const Property<T> &property, W *widget, Setter setter, void (S::*changed)(Args...), Getter getter)
{
    struct Guard {
        bool fromWidget = false;
        bool toWidget = false;
    };
    auto guard = std::make_shared<Guard>();
    auto *anchor = detail::BindingAnchor::attach(widget);
    const Property<T> *target = &property;
    QPointer<W> object(widget);
    anchor->follow(property.values(), [guard, object, setter, getter](const T &value) {
        if (!object || guard->fromWidget)
            return;
        if (T(std::invoke(getter, object.data())) == value)
            return;
        guard->toWidget = true;
        detail::applyTo(object.data(), setter, value);
        guard->toWidget = false;
    });
    if (anchor->hasEnded())
        return anchor->ending();
    anchor->addConnection(QObject::connect(widget, changed, anchor, [guard, object, getter, target] {
        if (!object || guard->toWidget)
            return;
        guard->fromWidget = true;
        target->set(T(std::invoke(getter, object.data())));
        guard->fromWidget = false;
    }));
    return anchor->ending();
}

}  // namespace rx
