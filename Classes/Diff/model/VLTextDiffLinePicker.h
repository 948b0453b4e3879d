#pragma once

#include "Reactive/Reactive.h"
#include "VLTextDiffLineViewModel.h"

#include <optional>

// What a text diff view needs of the model that keeps the lines picked in its gutter (the changes
// pane's changed file): the picked lines, now and after every change, and where a new pick goes.
// The diff views know the picks only through this, so they never depend on the changes models.
class VLTextDiffLinePicker {
public:
    virtual ~VLTextDiffLinePicker() = default;

    // The picked lines of the latest diff; none while there is no text diff. On the main thread.
    virtual rx::Signal<std::optional<VLTextDiffLineSet>> selectedLinesSignal() = 0;
    // Takes the lines the user picked (checked against the latest diff by the receiver).
    virtual void selectLines(const std::optional<VLTextDiffLineSet> &lines) = 0;
};

using VLTextDiffLinePickerPtr = std::shared_ptr<VLTextDiffLinePicker>;
