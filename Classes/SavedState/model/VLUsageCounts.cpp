/*
 * Keeps usage counters and a per-extension file tally, addressed by string property keys so that
 * copying, storing and reporting can share one loop. Typed accessors go through valueForKey and
 * setValueForKey, which prefer a bound preferences store and keep the object's own members as the
 * fallback. The mutex guards single member accesses only; a read followed by a write is two steps,
 * so callers that change counts from several threads need a lock of their own.
 */
#include "VLUsageCounts.h"

#include "Log.h"

namespace {

// A value that is not a map gives an empty result, and an entry that is not a number counts as 0.
QMap<QString, quint64> extensionCounts(const QVariant &value)
{
    QMap<QString, quint64> counts;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        counts.insert(it.key(), it.value().toULongLong());
    return counts;
}

QVariantMap extensionMap(const QMap<QString, quint64> &counts)
{
    QVariantMap map;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        map.insert(it.key(), QVariant::fromValue<qulonglong>(it.value()));
    return map;
}

// The index of a counter's key among the counters, -1 for the dictionary or an unknown key.
int counterIndex(const QString &propertyKey)
{
    for (int index = 0; index < VLUsageCounts::counterCount; ++index)
        if (VLUsageCounts::propertyKey(VLUsageCounts::Counter(index)) == propertyKey)
            return index;
    return -1;
}

}  // namespace

// Reads through the other object's store, if it has one, and writes to members only, since this
// object has no store yet. Keys are copied one at a time, so a consistent snapshot needs changes
// to the other object held off meanwhile.
VLUsageCounts::VLUsageCounts(const VLUsageCounts &other)
{
    for (const QString &key : propertyKeys())
        setValueForKey(other.valueForKey(key), key);
}

const QString &VLUsageCounts::dictionaryKey()
{
    // Allocated once and not destroyed, so the reference stays valid even during static
    // destruction.
    static const QString *const key = new QString(QStringLiteral("committedFileCountByExtension"));
    return *key;
}

QString VLUsageCounts::propertyKey(Counter counter)
{
    // Indexed by Counter, so the order must match the enumeration. The names also form the
    // preferences and report keys: renaming one leaves its stored count behind under the old key.
    static const char *const names[counterCount] = {
        "syncCount",
        "branchSwitchCount",
        "cloneCount",
        "commitCount",
        "discardChangeCount",
        "partialCommitCount",
        "upstreamPullRequestCount",
        "LFSCommitCount",
        "LFSDiffCount",
        "mergeCommitCount",
        "mergeConflictCount",
        "submoduleCommitCount",
        "startupCount",
        "openedURLCount",
        "openInShellCount",
        "openOnDiskCount",
        "openInOrbixCount",
        "openInExternalEditorCount",
        "tutorialRunCount",
    };
    return QString::fromLatin1(names[counter]);
}

const QStringList &VLUsageCounts::propertyKeys()
{
    static const QStringList *const keys = [] {
        auto *list = new QStringList;
        for (int index = 0; index < counterCount; ++index) {
            // The dictionary comes between the pull requests and the Git LFS commits.
            if (index == LFSCommit)
                list->append(dictionaryKey());
            list->append(propertyKey(Counter(index)));
        }
        return list;
    }();
    return *keys;
}

// ---- Values

QVariant VLUsageCounts::ownValueForKey(const QString &propertyKey) const
{
    std::lock_guard lock(mutex);
    if (propertyKey == dictionaryKey())
        return extensionMap(extensions);
    const int index = counterIndex(propertyKey);
    return index < 0 ? QVariant() : QVariant::fromValue<qulonglong>(counters[size_t(index)]);
}

QVariant VLUsageCounts::valueForKey(const QString &propertyKey) const
{
    // The store pointer is copied under the lock and used after its release, so the mutex is not
    // held during a call into the store. ownValueForKey then takes the same mutex itself.
    std::shared_ptr<UserDefaults> bound;
    {
        std::lock_guard lock(mutex);
        bound = store;
    }
    if (bound) {
        const QVariant stored = bound->objectForKey(userDefaultsKeyForPropertyKey(propertyKey));
        if (stored.isValid()) {
            // Stored numbers may have another integer type; converting them gives callers the same
            // types as the object's own values.
            if (propertyKey == dictionaryKey())
                return extensionMap(extensionCounts(stored));
            return QVariant::fromValue<qulonglong>(stored.toULongLong());
        }
    }
    return ownValueForKey(propertyKey);
}

// The store receives signed 64-bit integers, while valueForKey hands out unsigned ones.
QVariant VLUsageCounts::storedValue(const QVariant &value, const QString &propertyKey)
{
    if (propertyKey == dictionaryKey()) {
        QVariantMap map;
        const QMap<QString, quint64> counts = extensionCounts(value);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            map.insert(it.key(), qint64(it.value()));
        return map;
    }
    return qint64(value.toULongLong());
}

void VLUsageCounts::setValueForKey(const QVariant &value, const QString &propertyKey)
{
    // The member is updated even when a store is bound, so it can still answer if the key later
    // has no value. An unknown key fails the assertion.
    std::shared_ptr<UserDefaults> bound;
    {
        std::lock_guard lock(mutex);
        if (propertyKey == dictionaryKey()) {
            extensions = extensionCounts(value);
        } else {
            const int index = counterIndex(propertyKey);
            VL_ASSERT(index >= 0);
            counters[size_t(index)] = value.toULongLong();
        }
        bound = store;
    }
    if (bound)
        bound->setObject(storedValue(value, propertyKey), userDefaultsKeyForPropertyKey(propertyKey));
}

quint64 VLUsageCounts::count(Counter counter) const
{
    return valueForKey(propertyKey(counter)).toULongLong();
}

void VLUsageCounts::setCount(Counter counter, quint64 value)
{
    setValueForKey(QVariant::fromValue<qulonglong>(value), propertyKey(counter));
}

void VLUsageCounts::addToCount(Counter counter, quint64 amount)
{
    // Two concurrent calls could both read 4 and both write 5, losing one; the caller's lock
    // prevents that.
    setCount(counter, count(counter) + amount);
}

QMap<QString, quint64> VLUsageCounts::committedFileCountByExtension() const
{
    return extensionCounts(valueForKey(dictionaryKey()));
}

void VLUsageCounts::setCommittedFileCountByExtension(const QMap<QString, quint64> &counts)
{
    setValueForKey(extensionMap(counts), dictionaryKey());
}

void VLUsageCounts::addCommittedFileWithExtension(const QString &extension, quint64 amount)
{
    QMap<QString, quint64> counts = committedFileCountByExtension();
    counts[extension] += amount;
    setCommittedFileCountByExtension(counts);
}

void VLUsageCounts::takeValuesFrom(const VLUsageCounts &other)
{
    for (const QString &key : propertyKeys())
        setValueForKey(other.valueForKey(key), key);
}

// With 7 counted now and 5 sent, 2 remain. The comparison comes before the subtraction because an
// unsigned 3 - 5 would wrap to a huge number.
void VLUsageCounts::subtractValues(const VLUsageCounts &other)
{
    for (int index = 0; index < counterCount; ++index) {
        const quint64 now = count(Counter(index));
        const quint64 sent = other.count(Counter(index));
        setCount(Counter(index), now > sent ? now - sent : 0);
    }
    QMap<QString, quint64> remaining = committedFileCountByExtension();
    const QMap<QString, quint64> sent = other.committedFileCountByExtension();
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        // An extension that is no longer present reads as 0 and takes the removal branch, so no
        // empty entry is created for it.
        const quint64 now = remaining.value(it.key());
        if (now > it.value())
            remaining[it.key()] = now - it.value();
        else
            remaining.remove(it.key());
    }
    setCommittedFileCountByExtension(remaining);
}

QVariantMap VLUsageCounts::usageData() const
{
    QVariantMap data;
    for (const QString &key : propertyKeys()) {
        const QVariant value = valueForKey(key);
        if (value.isValid())
            data.insert(usageDataKeyForPropertyKey(key), value);
    }
    return data;
}

// Nothing is copied or written here: later reads simply look in the store first.
void VLUsageCounts::bindToDefaults(const std::shared_ptr<UserDefaults> &userDefaults)
{
    VL_ASSERT(userDefaults != nullptr);
    std::lock_guard lock(mutex);
    store = userDefaults;
}

// ---- Key rules

QString VLUsageCounts::capitalizedPropertyKey(const QString &propertyKey)
{
    VL_ASSERT(!propertyKey.isNull());
    if (propertyKey.isEmpty())
        return propertyKey;
    return propertyKey.left(1).toUpper() + propertyKey.mid(1);
}

QString VLUsageCounts::capitalizedMetricNameForPropertyKey(const QString &propertyKey)
{
    const QString capitalized = capitalizedPropertyKey(propertyKey);
    // Cuts at the last "Count" wherever it stands, so "committedFileCountByExtension" becomes
    // "CommittedFile". The report key avoids this by testing the ending first.
    const qsizetype cut = capitalized.lastIndexOf(QLatin1String("Count"));
    return cut < 0 ? capitalized : capitalized.left(cut);
}

QString VLUsageCounts::usageDataKeyForPropertyKey(const QString &propertyKey)
{
    VL_ASSERT(!propertyKey.isNull());
    if (!propertyKey.endsWith(QLatin1String("Count")))
        return propertyKey;
    // The plural depends on the ending: "startupCount" gives "numberOfStartups", while a metric
    // ending in "tch" takes "es".
    const QString metric = capitalizedMetricNameForPropertyKey(propertyKey);
    return QStringLiteral("numberOf%1%2")
        .arg(metric, metric.endsWith(QLatin1String("tch")) ? QStringLiteral("es") : QStringLiteral("s"));
}

QString VLUsageCounts::userDefaultsKeyForPropertyKey(const QString &propertyKey)
{
    return QStringLiteral("VLUsageTracker%1Key").arg(capitalizedPropertyKey(propertyKey));
}
