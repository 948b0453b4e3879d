#pragma once

#include <QStringView>

// Reading the line numbers out of a hunk header such as "@@ -12,7 +12,9 @@ context": what the
// partial-patch builder needs of the headers of a text diff.

// The old file's start line: the integer after the first "-" (read up to a "," or the first
// character that is no digit); 0 when there is none. "@@ -12,7 +12,9 @@" gives 12, "@@ -1 +1 @@" 1.
qsizetype oldFileChangeSetMarkerIndex(QStringView hunkHeader);
// The new file's start line: the same after the first "+".
qsizetype newFileChangeSetMarkerIndex(QStringView hunkHeader);
