#pragma once

#include "Diff/VLTextDiffViewModel.h"

#include "Error.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The error domain of partial patches (code 0: a picked line has no hunk header in the diff).
extern const QString VLWorkingDirectoryFileViewModelErrorDomain;

// The patch of the picked lines of a text diff: the diff's own file header, then each hunk that
// holds a picked line, written so that git applies exactly the picked additions and deletions and
// nothing else. Unpicked deletions stay as context, unpicked additions are left out, and every
// hunk's new start is worked out from the hunks written before it.
//
// Built from git's raw bytes of every line, so line ends, Latin-1 and any other bytes reach git as
// they are. The picks may be any lines equal by value to lines of the diff (a pick made in an
// earlier load of the same diff). Runs in time linear in the diff's lines plus the picks and only
// reads the diff model, so any thread may build it.
//
// An empty pick set gives an empty text and no error. A picked line that is no line of the diff,
// or that stands before the diff's first hunk header, gives a null text and an error of
// VLWorkingDirectoryFileViewModelErrorDomain, code 0, in `error`.
QByteArray VLPartialPatchText(const VLTextDiffViewModel &diff, const VLTextDiffLineSet &picked, Error *error = nullptr);

// The hunk header that heads the line's hunk in the diff, or none (the line is not in the diff, or
// no header stands before it).
VLTextDiffLineViewModelPtr VLPartialPatchHunkHeaderForLine(const VLTextDiffLineViewModelPtr &line, const VLTextDiffViewModel &diff);
// The lines of the header's hunk after the header, up to the next header or the end, in order.
// The header must be a hunk header of the diff.
std::vector<VLTextDiffLineViewModelPtr> VLPartialPatchLinesForHunkHeader(const VLTextDiffLineViewModelPtr &hunkHeader,
                                                                         const VLTextDiffViewModel &diff);
