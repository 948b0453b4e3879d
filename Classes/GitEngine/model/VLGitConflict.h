#pragma once

#include "VLGitOID.h"

#include <git2/index.h>

#include <QByteArray>
#include <QMetaType>

#include <optional>

// The three index entries of one conflicted path: the common ancestor's (stage 1), ours (stage 2)
// and theirs (stage 3). Any of them may be missing: there is no ancestor when both sides added the
// path, no ours when our side deleted it, no theirs when their side did.
//
// The entries are copied out of libgit2's index when the conflict is read, so a conflict stays
// valid after the index has changed or gone, and may travel to other threads.
class VLGitConflict {
public:
    // One index entry as a plain value. The path is the index's bytes (VLRepositoryPaths.h).
    struct Entry {
        QByteArray path;
        VLGitOID OID;
        unsigned int mode = 0;
        int stage = 0;
        quint64 fileSize = 0;

        // A copy of libgit2's entry; nothing for none.
        static std::optional<Entry> fromIndexEntry(const git_index_entry *entry);
        bool operator==(const Entry &other) const = default;
    };

    VLGitConflict() = default;
    // Stores the three entries unchanged, without checks.
    VLGitConflict(std::optional<Entry> commonAncestor, std::optional<Entry> ours, std::optional<Entry> theirs)
        : ancestorEntry(std::move(commonAncestor)), oursEntry(std::move(ours)), theirsEntry(std::move(theirs))
    {}
    // The conflict of one step of libgit2's conflict iteration.
    static VLGitConflict fromIndexEntries(const git_index_entry *commonAncestor, const git_index_entry *ours,
                                          const git_index_entry *theirs);

    const std::optional<Entry> &commonAncestor() const { return ancestorEntry; }
    const std::optional<Entry> &ours() const { return oursEntry; }
    const std::optional<Entry> &theirs() const { return theirsEntry; }

    bool operator==(const VLGitConflict &other) const = default;

private:
    std::optional<Entry> ancestorEntry;
    std::optional<Entry> oursEntry;
    std::optional<Entry> theirsEntry;
};

Q_DECLARE_METATYPE(VLGitConflict)
