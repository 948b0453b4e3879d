#pragma once

#include "UserDefaults.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <memory>
#include <mutex>

// How often the user did each of a set of actions since the last accepted usage report: nineteen
// counters and the number of committed files per file extension.
//
// Unbound, the values live in the object. Bound to a preferences store (bindToDefaults), each value
// is its key's value: the object takes the stored values at once (a key without one keeps the value
// the object had, without writing it), every change is written to the key, and a change of the key
// made elsewhere is what the object reads next. Reads and writes may come from any thread; the
// usage tracker serialises changes (VLUsageTracker::modifyCounts).
class VLUsageCounts {
public:
    // In the order of the property keys.
    enum Counter {
        Sync,
        BranchSwitch,
        Clone,
        Commit,
        DiscardChange,
        PartialCommit,
        UpstreamPullRequest,
        LFSCommit,
        LFSDiff,
        MergeCommit,
        MergeConflict,
        SubmoduleCommit,
        Startup,
        OpenedURL,
        OpenInShell,
        OpenOnDisk,
        OpenInOrbix,
        OpenInExternalEditor,
        TutorialRun,
    };
    static constexpr int counterCount = TutorialRun + 1;

    VLUsageCounts() = default;
    // A copy holds the values, unbound.
    VLUsageCounts(const VLUsageCounts &other);
    VLUsageCounts &operator=(const VLUsageCounts &) = delete;

    quint64 count(Counter counter) const;
    void setCount(Counter counter, quint64 value);
    void addToCount(Counter counter, quint64 amount = 1);
    // Extension → number of committed files with it.
    QMap<QString, quint64> committedFileCountByExtension() const;
    void setCommittedFileCountByExtension(const QMap<QString, quint64> &counts);
    void addCommittedFileWithExtension(const QString &extension, quint64 amount = 1);

    // Every property key in declaration order ("syncCount", …, "committedFileCountByExtension", …).
    static const QStringList &propertyKeys();
    static QString propertyKey(Counter counter);
    // The value of a property key (a counter as qulonglong, the dictionary as a QVariantMap of
    // qulonglong); invalid for an unknown key.
    QVariant valueForKey(const QString &propertyKey) const;
    void setValueForKey(const QVariant &value, const QString &propertyKey);
    // Takes over every value of the other counts.
    void takeValuesFrom(const VLUsageCounts &other);
    // Lowers every value by what the other counts hold (never below zero; extensions that reach zero
    // go), so that what was counted meanwhile stays.
    void subtractValues(const VLUsageCounts &other);

    // Report key → value of every property (counters as integers, the dictionary as an object).
    QVariantMap usageData() const;

    // Binds the values to the store's keys (see the class comment).
    void bindToDefaults(const std::shared_ptr<UserDefaults> &userDefaults);

    // The key rules: "LFSCommitCount" → "LFSCommitCount" (capitalized), "LFSCommit" (metric name),
    // "numberOfLFSCommits" (report key), "VLUsageTrackerLFSCommitCountKey" (preferences key);
    // "branchSwitchCount" → "numberOfBranchSwitches"; a key without "Count" at its end is its own
    // report key.
    static QString capitalizedPropertyKey(const QString &propertyKey);
    static QString capitalizedMetricNameForPropertyKey(const QString &propertyKey);
    static QString usageDataKeyForPropertyKey(const QString &propertyKey);
    static QString userDefaultsKeyForPropertyKey(const QString &propertyKey);

private:
    static const QString &dictionaryKey();  // "committedFileCountByExtension"
    static QVariant storedValue(const QVariant &value, const QString &propertyKey);
    QVariant ownValueForKey(const QString &propertyKey) const;

    mutable std::mutex mutex;
    std::array<quint64, counterCount> counters{};
    QMap<QString, quint64> extensions;
    std::shared_ptr<UserDefaults> store;
};
