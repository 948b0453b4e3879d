#pragma once

#include "Error.h"

#include <QString>
#include <QStringList>

// What the error sheet of a main window shows for one error: its title, its message in one of two
// layouts (proportional text, or the raw output of a failed git run in a fixed-width view), the
// warning or error image and the titles of its one or two buttons (right button first). Computed
// without widgets so that each kind of error can be checked on its own.
struct VLErrorSheetContent {
    // At most three lines and 200 characters; a longer one is cut and ends in "…".
    QString title;
    QString message;
    // The message is a git program's raw output, shown in the fixed-width view.
    bool rawOutputLayout = false;
    // One or two titles: the error's first two recovery options, else "Close".
    QStringList buttonTitles;
    // The error offers more options than the sheet has buttons; the rest are left out.
    bool ignoredRecoveryOptions = false;
    // A problem level below 0 is a warning (yellow image), else an error (red image).
    bool warning = false;
    QString imageName;

    static VLErrorSheetContent forError(const Error &error);
};
