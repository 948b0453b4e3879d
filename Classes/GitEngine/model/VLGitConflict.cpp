/*
 * Turns the raw entry pointers of a libgit2 conflict into self-contained values, one optional per
 * side, so that a null pointer becomes an absent side.
 */
#include "VLGitConflict.h"

std::optional<VLGitConflict::Entry> VLGitConflict::Entry::fromIndexEntry(const git_index_entry *entry)
{
    if (!entry)
        return std::nullopt;
    Entry copy;
    copy.path = QByteArray(entry->path);
    copy.OID = VLGitOID(entry->id);
    copy.mode = entry->mode;
    // The stage is packed into the entry's flags; the macro extracts it as 0 to 3.
    copy.stage = GIT_INDEX_ENTRY_STAGE(entry);
    copy.fileSize = entry->file_size;
    return copy;
}

VLGitConflict VLGitConflict::fromIndexEntries(const git_index_entry *commonAncestor, const git_index_entry *ours,
                                              const git_index_entry *theirs)
{
    return VLGitConflict(Entry::fromIndexEntry(commonAncestor), Entry::fromIndexEntry(ours),
                         Entry::fromIndexEntry(theirs));
}
