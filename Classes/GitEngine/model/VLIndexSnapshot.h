#pragma once

#include "VLExclusiveGitConnection.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Operations of the exclusive connection that let a series of index changes undo itself when it
// fails midway, and that keep objects of the program's own alive under plain references.

// The index file's bytes as they were at one moment.
struct VLIndexSnapshot {
    bool existed = false;  // whether there was an index file at all
    QByteArray bytes;
};

// The index file's bytes as they are on disk now (none when there is no index file yet).
rx::Signal<VLIndexSnapshot> vl_snapshotIndex(const VLExclusiveGitConnectionPtr &connection);

// Puts the snapshot back as the index file, in one step: the bytes go to "index.lock" (taken
// exclusively, as git does), are flushed to disk and replace the index; a snapshot of no index
// removes the index file. A lock held by another git fails with the engine's locked-index error
// and changes nothing. workingDirectoryUpdated at the end.
rx::Signal<rx::Unit> vl_restoreIndex(const VLExclusiveGitConnectionPtr &connection, const VLIndexSnapshot &snapshot);

// Points the reference (a full name, "refs/...") at the object, replacing what it pointed at; the
// message goes into its reflog. Announces nothing: no branch or HEAD moves.
rx::Signal<rx::Unit> vl_setReference(const VLExclusiveGitConnectionPtr &connection, const QString &name,
                                     const VLGitOID &oid, const QString &message);

// Deletes the reference; one that does not exist counts as deleted. With an expected target, a
// reference that points elsewhere by now (set again meanwhile) is left alone.
rx::Signal<rx::Unit> vl_deleteReference(const VLExclusiveGitConnectionPtr &connection, const QString &name,
                                        const std::optional<VLGitOID> &expectedTarget = std::nullopt);
