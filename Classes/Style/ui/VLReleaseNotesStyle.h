#pragma once

#include "VLColor.h"

#include <QFont>

#include <cstdint>
#include <optional>

// The colours and fonts of the release notes (the update popover) and of the About window.

// The popover's header: its fill and its two bottom edge lines (the darker one above the lighter).
VLColor vl_updatePopoverHeaderColor();
VLColor vl_updatePopoverHeaderDarkLineColor();
VLColor vl_updatePopoverHeaderLightLineColor();

// A release's header row: its fill, its title and its date.
VLColor vl_updateSectionHeaderColor();
VLColor vl_updateSectionTitleColor();
VLColor vl_updateSectionHoveredTitleColor();
VLColor vl_updateSectionDateColor();
QFont vl_updateSectionTitleFont();
// The title's look after the pointer has rested on the header for a second.
QFont vl_updateSectionHoveredTitleFont();
QFont vl_updateSectionDateFont();

// The badge behind a note line's kind (0 Fixed, 1 Improved, 2 Added, 3 Removed); none for others.
std::optional<VLColor> vl_updateItemBadgeColor(std::int64_t type);
QFont vl_updateItemBadgeFont();
QFont vl_updateItemDescriptionFont();
