/*
 * Keeps preferences in two maps behind one mutex, where a lookup prefers the store entry, even an
 * invalid one, to the registered default, and each change is announced through the base class's
 * postChange.
 */
#include "VLInMemoryUserDefaults.h"

VLInMemoryUserDefaults::VLInMemoryUserDefaults() = default;

QVariant VLInMemoryUserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(mutex);
    const auto stored = store.constFind(key);
    if (stored != store.constEnd())
        return stored.value();  // invalid when the key was removed: the default does not show through
    return defaults.value(key);
}

void VLInMemoryUserDefaults::setObject(const QVariant &value, const QString &key)
{
    {
        std::lock_guard lock(mutex);
        if (value.isValid())
            store.insert(key, value);
        else
            store.remove(key);
    }
    // Posted after the lock is released: a subscriber that reads the key back in its handler takes
    // the same non-recursive mutex and would otherwise deadlock.
    postChange(key);
}

void VLInMemoryUserDefaults::removeObjectForKey(const QString &key)
{
    {
        std::lock_guard lock(mutex);
        store.insert(key, QVariant());
    }
    postChange(key);
}

void VLInMemoryUserDefaults::registerDefaults(const QVariantMap &newDefaults)
{
    {
        std::lock_guard lock(mutex);
        for (auto entry = newDefaults.begin(); entry != newDefaults.end(); ++entry)
            defaults.insert(entry.key(), entry.value());
    }
    for (auto entry = newDefaults.begin(); entry != newDefaults.end(); ++entry)
        postChange(entry.key());
}
