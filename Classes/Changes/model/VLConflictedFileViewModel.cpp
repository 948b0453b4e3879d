/*
 * Pairs the URL of a conflicted file with the commands to reveal and open it, and compares such
 * rows for the list by URL.
 */
#include "VLConflictedFileViewModel.h"

VLConflictedFileViewModel::VLConflictedFileViewModel(const QUrl &fileURL, const FileCommand &revealInFinderCommand,
                                                     const FileCommand &openInExternalEditorCommand)
    : url(fileURL), revealCommand(revealInFinderCommand), openCommand(openInExternalEditorCommand)
{}

bool VLConflictedFileViewModel::isEqual(const VLListItemViewModel &other) const
{
    if (this == &other)
        return true;
    // The cast gives null for another kind of row, which makes the two unequal.
    const auto *conflicted = dynamic_cast<const VLConflictedFileViewModel *>(&other);
    return conflicted != nullptr && conflicted->url == url;
}
