#pragma once

#include "Diff/VLDiffDocument.h"
#include "Diff/VLTextDiffViewModel.h"

#include "Error.h"

#include <QByteArray>
#include <QString>

#include <span>
#include <vector>

// The error domain of partial patches (code 0: a picked line has no hunk header in the diff).
extern const QString VLWorkingDirectoryFileViewModelErrorDomain;

// The patch of the picked lines of a diff document: the document's file header, then each hunk
// that holds a picked line, written so that git applies exactly the picked additions and deletions
// and nothing else. Unpicked deletions stay as context, unpicked additions are left out, and every
// hunk's new start is worked out from the hunks written before it.
//
// Built from git's raw bytes of every line, so line ends, Latin-1 and any other bytes reach git as
// they are. The picks are indexes of the document's lines, in any order; a picked context line or
// hunk header changes nothing. Runs in time linear in the document's lines plus the picks and only
// reads the document, which is immutable, so any thread may build it.
//
// No picks give an empty text and no error. A pick that is no line of the document, or a line
// outside any hunk, gives a null text and an error of VLWorkingDirectoryFileViewModelErrorDomain,
// code 0, in `error`.
QByteArray VLPartialPatchText(const VLDiffDocument &document, std::span<const qsizetype> pickedLines,
                              Error *error = nullptr);

// The same for picks made in the text diff view: the lines map to the lines of the model's
// document. The picks may be any lines equal by value to lines of the diff (a pick made in an
// earlier load of the same diff); a picked line that is no line of the diff fails as above.
QByteArray VLPartialPatchText(const VLTextDiffViewModel &diff, const VLTextDiffLineSet &picked, Error *error = nullptr);

// The header line of the hunk that holds the document's line; VLNotFound when the line is none of
// the document's or stands outside any hunk.
qsizetype VLPartialPatchHunkHeaderForLine(const VLDiffDocument &document, qsizetype line);
// The lines of the hunk whose header line is given, after the header, up to the next header or the
// end. The line must be a hunk header of the document.
VLRange VLPartialPatchLinesForHunkHeader(const VLDiffDocument &document, qsizetype hunkHeader);

// The same for the lines of a text diff view model, found by value. The hunk header that heads the
// line's hunk in the diff, or none (the line is not in the diff, or no header stands before it).
VLTextDiffLineViewModelPtr VLPartialPatchHunkHeaderForLine(const VLTextDiffLineViewModelPtr &line,
                                                           const VLTextDiffViewModel &diff);
// The lines of the header's hunk after the header, up to the next header or the end, in order.
// The header must be a hunk header; one that is not the diff's gives none.
std::vector<VLTextDiffLineViewModelPtr> VLPartialPatchLinesForHunkHeader(const VLTextDiffLineViewModelPtr &hunkHeader,
                                                                         const VLTextDiffViewModel &diff);
