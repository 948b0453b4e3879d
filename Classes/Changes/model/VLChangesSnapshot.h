#pragma once

#include "Changes/VLSelection.h"
#include "Changes/VLWorkingDirectoryFileViewModel.h"
#include "GitEngine/VLGitStatusItem.h"
#include "Reactive/Subject.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VLChangesSnapshot;
using VLChangesSnapshotPtr = std::shared_ptr<const VLChangesSnapshot>;

// One status list of the working directory made ready for the changes pane, off the main thread:
// the listed files by key with their file models (those of the previous snapshot kept, new ones
// made), the keys in display order, and what changed since the previous snapshot (rows removed
// and inserted), so that the main thread only swaps it in.
//
// Immutable once made. Snapshots follow each other: each is made from the one before it, on one
// serial scheduler, and the main thread takes them in that order.
class VLChangesSnapshot {
public:
    // The per-file selection signal of a new file: a subject that keeps its latest value, starting
    // with `all`. The changes model sends each later change of the file's selection to it.
    using SelectionCell = rx::ReplaySubject<VLSelectionPtr>;
    // Makes the file model of a newly listed item with its selection signal.
    using FileFactory =
        std::function<VLWorkingDirectoryFileViewModelPtr(const VLGitStatusItem &, const rx::Signal<VLSelectionPtr> &)>;

    struct Entry {
        VLWorkingDirectoryFileViewModelPtr file;
        SelectionCell selection{1};
        std::optional<QCollatorSortKey> sortKey;  // made once per key, kept across snapshots
    };

    // The empty snapshot before the first status list.
    static VLChangesSnapshotPtr empty();
    // The snapshot of the status list, made from the previous one: a file listed before under the
    // same key keeps its model, which is given the new item; a new key gets a model from the
    // factory. Items whose user-facing status is Unchanged are not listed. `number` identifies
    // the status read the list came from.
    static VLChangesSnapshotPtr make(const VLChangesSnapshotPtr &previous,
                                     const std::vector<VLGitStatusItem> &statusItems, quint64 number,
                                     const FileFactory &makeFile);

    // The file key of an item: its display name and its renamed name (empty for none) joined by
    // " → ".
    static QString keyWithStatusItem(const VLGitStatusItem &item);

    quint64 number() const { return readNumber; }
    // Every item of the status list, the unlisted ones too.
    const std::vector<VLGitStatusItem> &statusItems() const { return items; }
    // Whether the list held any item (an unlisted one counts).
    bool hasStatusItems() const { return !items.empty(); }
    // Whether the list is another than the previous snapshot's (by the items' equality).
    bool differsFromPrevious() const { return differs; }

    const QHash<QString, Entry> &entriesByKey() const { return entries; }
    const QHash<QString, VLWorkingDirectoryFileViewModelPtr> &filesByKey() const { return files; }
    const QStringList &sortedKeys() const { return keys; }
    // The file model under the key, or none.
    VLWorkingDirectoryFileViewModelPtr fileWithKey(const QString &key) const { return files.value(key); }

    // Against the previous snapshot: the keys that left and came, the rows (in the previous and
    // this order) they held and hold, and whether the order of keys changed at all.
    const QStringList &removedKeys() const { return removed; }
    const QStringList &insertedKeys() const { return inserted; }
    const std::vector<qsizetype> &removedRows() const { return removedRowIndexes; }
    const std::vector<qsizetype> &insertedRows() const { return insertedRowIndexes; }
    bool sortedKeysChanged() const { return orderChanged; }

private:
    quint64 readNumber = 0;
    std::vector<VLGitStatusItem> items;
    bool differs = false;
    QHash<QString, Entry> entries;
    QHash<QString, VLWorkingDirectoryFileViewModelPtr> files;
    QStringList keys;
    QStringList removed;
    QStringList inserted;
    std::vector<qsizetype> removedRowIndexes;
    std::vector<qsizetype> insertedRowIndexes;
    bool orderChanged = false;
};
