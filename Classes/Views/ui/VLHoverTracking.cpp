/*
 * Merges three event streams into one flag, with distinctUntilChanged dropping the repeats.
 */
#include "VLHoverTracking.h"

VLHoverTracking::VLHoverTracking()
{
    auto events = rx::merge<bool>(
        {entered.signal().mapReplace(true), moved.signal().mapReplace(true), exited.signal().mapReplace(false)});
    binding = flag.bind(events.startWith(false).distinctUntilChanged());
}

VLHoverTracking::~VLHoverTracking()
{
    // The binding ends first, so completing the streams no longer reaches the flag.
    binding.dispose();
    entered.sendCompleted();
    moved.sendCompleted();
    exited.sendCompleted();
}
