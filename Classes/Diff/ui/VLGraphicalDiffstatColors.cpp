/*
 * Gathers four catalog colours into one value, picked by whether the style is 0; their order
 * (addition, deletion, blank, conflict) must match what VLGraphicalDiffstatColors expects.
 */
#include "VLGraphicalDiffstatColors.h"

#include "Style/VLColorCatalog.h"

VLGraphicalDiffstatColors vl_graphicalDiffstatColors(int backgroundStyle)
{
    if (backgroundStyle == 0)
        return {vl_diffstatAdditionColumnColorOnLightBackground(), vl_diffstatDeletionColumnColorOnLightBackground(),
                vl_diffstatBlankColumnColorOnLightBackground(), vl_diffstatConflictColumnColorOnLightBackground()};
    return {vl_diffstatAdditionColumnColorOnDarkBackground(), vl_diffstatDeletionColumnColorOnDarkBackground(),
            vl_diffstatBlankColumnColorOnDarkBackground(), vl_diffstatConflictColumnColorOnDarkBackground()};
}
