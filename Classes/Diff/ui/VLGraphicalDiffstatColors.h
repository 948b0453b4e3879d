#pragma once

#include "Diff/VLGraphicalDiffstatPainting.h"

// The style catalog's diffstat colours for a row's background style: the light set for 0 (a light
// row), the dark set for any other value (a selected row).
VLGraphicalDiffstatColors vl_graphicalDiffstatColors(int backgroundStyle);
