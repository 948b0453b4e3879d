#pragma once

#include "VLRepository.h"

#include <QVariant>

#include <memory>
#include <optional>
#include <source_location>

// The typed form of repository operations that newer view models are written against: a
// concurrent operation whose work is a function of the connection, and a checked cast of values.

// Runs the transform's work as a concurrent operation of the repository: admitted through its
// read/write queue, run on a new connection's scheduler, failing with the translated error. Every
// subscription runs one operation.
template <class Transform>
auto createConcurrentOperation(const VLRepositoryPtr &repository, Transform transform,
                               const std::source_location &caller = std::source_location::current())
{
    VL_ASSERT(repository != nullptr);
    return repository->createConcurrentOperation(std::move(transform), caller);
}

// Each value cast to U; a value that does not hold a U becomes the absent value.
template <class U>
rx::Signal<std::optional<U>> mapTo(const rx::Signal<QVariant> &signal)
{
    return signal.map([](const QVariant &value) -> std::optional<U> {
        if (value.metaType() != QMetaType::fromType<U>())
            return std::nullopt;
        return value.value<U>();
    });
}

// Each object cast to U; an object that is not a U becomes the null pointer.
template <class U, class T>
rx::Signal<std::shared_ptr<U>> mapTo(const rx::Signal<std::shared_ptr<T>> &signal)
{
    return signal.map([](const std::shared_ptr<T> &value) { return std::dynamic_pointer_cast<U>(value); });
}
