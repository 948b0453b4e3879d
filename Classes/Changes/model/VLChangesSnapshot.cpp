/*
 * Builds each snapshot of the changed files from the previous one and a new list of status items.
 * Files are matched by a key made of their displayed names; a known key keeps its entry, with file
 * object, selection and sort key, and a new key gets a fresh one. make then merges the new keys
 * into the old order and records which rows left and which came.
 */
#include "VLChangesSnapshot.h"

#include <QLocale>

#include <algorithm>

namespace {

const QString keySeparator = QStringLiteral(" \u2192 ");

// Display order: the collation of the user's language ignoring case; keys that collate alike
// (they differ only in case) in the order of their code units, so that the order is total.
struct KeyOrder {
    // Held by reference, so the hash must outlive the comparator. Both keys are looked up
    // unchecked: each needs an entry with a sort key before sorting starts.
    const QHash<QString, VLChangesSnapshot::Entry> &entries;
    bool operator()(const QString &a, const QString &b) const
    {
        const int order = entries.find(a)->sortKey->compare(*entries.find(b)->sortKey);
        return order != 0 ? order < 0 : a < b;
    }
};

}  // namespace

VLChangesSnapshotPtr VLChangesSnapshot::empty()
{
    // One shared instance; make needs a non-null previous, and with this one every listed key
    // counts as new.
    static const VLChangesSnapshotPtr snapshot = std::make_shared<const VLChangesSnapshot>();
    return snapshot;
}

QString VLChangesSnapshot::keyWithStatusItem(const VLGitStatusItem &item)
{
    // The separator stays even without a second name: "a.txt" alone gives "a.txt → ", and with
    // "b.txt" it is "a.txt → b.txt".
    return VLWorkingDirectoryFileViewModel::displayFileNameForStatusItem(item) + keySeparator
        + VLWorkingDirectoryFileViewModel::renamedFileNameForStatusItem(item).value_or(QString());
}

VLChangesSnapshotPtr VLChangesSnapshot::make(const VLChangesSnapshotPtr &previous,
                                             const std::vector<VLGitStatusItem> &statusItems, quint64 number,
                                             const FileFactory &makeFile)
{
    VL_ASSERT(previous != nullptr);
    auto snapshot = std::make_shared<VLChangesSnapshot>();
    snapshot->readNumber = number;
    snapshot->items = statusItems;
    // Compares the full lists, unchanged items and their order included, so it can be true while
    // orderChanged is false.
    snapshot->differs = statusItems != previous->items;
    snapshot->entries.reserve(qsizetype(statusItems.size()));
    snapshot->files.reserve(qsizetype(statusItems.size()));

    // The listed items by key; of two items with one key (names that show alike) the later wins.
    QHash<QString, qsizetype> itemIndexByKey;
    itemIndexByKey.reserve(qsizetype(statusItems.size()));
    QStringList listedKeys;
    for (qsizetype index = 0; index < qsizetype(statusItems.size()); ++index) {
        const VLGitStatusItem &item = statusItems[size_t(index)];
        if (VLWorkingDirectoryFileViewModel::userFacingStatusForStatusItem(item) == VLGitFileStatus::Unchanged)
            continue;
        const QString key = keyWithStatusItem(item);
        // The key is listed once, at its first position, and just its index is replaced: items 1
        // and 4 with one key leave one row that shows item 4. Listing it twice would give two rows
        // for one entry.
        auto found = itemIndexByKey.find(key);
        if (found == itemIndexByKey.end()) {
            itemIndexByKey.insert(key, index);
            listedKeys << key;
        } else {
            *found = index;
        }
    }

    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList newKeys;
    for (const QString &key : std::as_const(listedKeys)) {
        const VLGitStatusItem &item = statusItems[size_t(itemIndexByKey.value(key))];
        const auto kept = previous->entries.constFind(key);
        Entry entry;
        if (kept != previous->entries.constEnd()) {
            // The copied entry refers to the same file object as the previous snapshot's, so the
            // new status item shows through that snapshot too.
            entry = *kept;
            // Every refresh hands the item on, so that a prepared file reads its diff again.
            entry.file->setStatusItem(item);
        } else {
            entry.selection.sendNext(VLSelection::all());
            entry.file = makeFile(item, entry.selection.signal());
            // Computed when the key first appears and then carried along in the entry, so later
            // refreshes need not collate it again.
            entry.sortKey = collator.sortKey(key);
            newKeys << key;
        }
        // Must precede the next insert, which moves the entry away.
        snapshot->files.insert(key, entry.file);
        snapshot->entries.insert(key, std::move(entry));
    }

    // The previous order without the keys that left, then the new keys merged in.
    QStringList keptKeys;
    keptKeys.reserve(previous->keys.size());
    for (qsizetype row = 0; row < previous->keys.size(); ++row) {
        const QString &key = previous->keys[row];
        if (snapshot->entries.contains(key)) {
            keptKeys << key;
        } else {
            snapshot->removed << key;
            // Removed rows count in the previous keys, inserted rows in the new ones. From a, b, c
            // to a, c, d, row 1 is removed and row 2 inserted, so a list view has to apply the
            // removals first.
            snapshot->removedRowIndexes.push_back(row);
        }
    }
    const KeyOrder order{snapshot->entries};
    std::sort(newKeys.begin(), newKeys.end(), order);
    snapshot->keys.reserve(keptKeys.size() + newKeys.size());
    // std::merge needs both ranges sorted by the same order. The kept keys are, because the
    // previous snapshot was merged this way and dropping keys does not disturb the order; so just
    // the new keys are sorted above.
    std::merge(keptKeys.cbegin(), keptKeys.cend(), newKeys.cbegin(), newKeys.cend(), std::back_inserter(snapshot->keys),
               order);
    if (!newKeys.isEmpty()) {
        for (qsizetype row = 0; row < snapshot->keys.size(); ++row) {
            if (!previous->entries.contains(snapshot->keys[row])) {
                snapshot->inserted << snapshot->keys[row];
                snapshot->insertedRowIndexes.push_back(row);
            }
        }
    }
    // Kept keys do not change places among themselves, so removals and insertions cover every
    // change to the list of keys.
    snapshot->orderChanged = !snapshot->removed.isEmpty() || !snapshot->inserted.isEmpty();
    return snapshot;
}
