/*
 * Each function returns one named colour, either from constants, from the application's palette,
 * or derived from another entry. Derived entries call their source function, so editing a base
 * colour or changing the system's selection colour moves them too. Where lightness is altered, the
 * source is first put in L*a*b*, because the lightness methods require it; blending then returns
 * RGB. Variants for dark backgrounds in the diffstat group hang on the selection colour, while
 * those for light backgrounds are fixed.
 */
#include "VLColorCatalog.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

VLColor system(QPalette::ColorGroup group, QPalette::ColorRole role)
{
    // Nothing is cached, so a palette change shows at the next call; a colour that a view has
    // stored does not follow it.
    return VLColor::fromQColor(QGuiApplication::palette().color(group, role));
}

// The colour blended toward itself with L* replaced: toward black (0) or white (100) by the fraction.
VLColor blendTowardLightness(const VLColor &labColor, double fraction, double lightness)
{
    // The input must be in L*a*b*, but the result is RGB. Since a* and b* are kept, the far end
    // can hold a trace of tint instead of being pure black or white.
    return labColor.blendedColor(fraction, labColor.vl_colorWithLightnessComponent(lightness));
}

}  // namespace

VLColor vl_textColor()
{
    return system(QPalette::Active, QPalette::WindowText);
}
VLColor vl_groupRowBackgroundColor()
{
    // Levels over 255.0 are 8-bit channel values. The decimal point matters: 250 / 255 in integers
    // would be 0, black.
    return VLColor::white(250 / 255.0);
}
VLColor vl_groupRowTextColor()
{
    return VLColor::white(114 / 255.0);
}
VLColor vl_alternateSelectedControlColor()
{
    // Converted here because callers read and replace L* directly, which a colour in RGB does not
    // allow.
    return system(QPalette::Active, QPalette::Highlight).colorUsingLabSpace();
}
VLColor vl_alternateHighlightedControlColor()
{
    const VLColor selected = vl_alternateSelectedControlColor();
    // L* may pass 100 here, as 60 becomes 105; the conversion to RGB clips the excess. That
    // conversion also makes the components below red, green and blue instead of L*, a* and b*.
    const VLColor lighter =
        selected.vl_colorWithLightnessComponent(selected.vl_lightnessComponent() * 1.75).colorUsingRGBSpace();
    const auto &rgb = lighter.components();
    // One third of the colour plus two thirds white, so each channel lands between 0.667 and 1:
    // 0.4 becomes 0.8. Alpha is set to 1 even when the palette's selection colour is translucent.
    return VLColor::rgb((rgb[0] + 2) / 3, (rgb[1] + 2) / 3, (rgb[2] + 2) / 3, 1.0);
}

VLColor vantrelListBackgroundColor()
{
    return VLColor::rgb(232 / 255.0, 233 / 255.0, 232 / 255.0);
}
VLColor vl_comparisonGraphBackgroundColor()
{
    // The DeviceRGB tag takes part in equality, so this differs from rgb(0.2, 0.2, 0.2) although
    // both paint alike.
    return VLColor::deviceRGB(0.2, 0.2, 0.2);
}
VLColor vl_selectedCellSubtitleTextColor()
{
    return VLColor::rgb(160 / 255.0, 209 / 255.0, 243 / 255.0);
}
VLColor vl_selectedCellBackgroundGradientStartColor()
{
    return VLColor::rgb(3 / 255.0, 102 / 255.0, 189 / 255.0);
}
VLColor vl_gridColor()
{
    return VLColor::white(0.929);
}
VLColor vl_borderColor()
{
    return VLColor::white(201 / 255.0);
}
VLColor vl_errorTextColor()
{
    return VLColor::white(114 / 255.0);
}
VLColor vl_accountAvatarBorderColor()
{
    return VLColor::white(0.2);
}
VLColor vl_accountAvatarBackgroundColor()
{
    return VLColor::white(1.0);
}
VLColor vl_signInErrorTextColor()
{
    return VLColor::rgb(0.75, 0.1, 0.1);
}
VLColor vl_welcomeBackgroundGradientStartColor()
{
    return VLColor::white(0.94);
}
VLColor vl_welcomeBackgroundGradientEndColor()
{
    return VLColor::white(0.87);
}
VLColor vl_welcomeBreadcrumbBackgroundColor()
{
    // The second argument is alpha: white at 20 percent lightens what is already painted beneath,
    // so the background has to be drawn first.
    return VLColor::white(1.0, 0.2);
}
VLColor vl_welcomeBreadcrumbBottomEdgeColor()
{
    // Black at 10 percent, which darkens the surface beneath instead of covering it.
    return VLColor::white(0.0, 0.1);
}
VLColor vl_welcomeSelectedStepTextColor()
{
    return VLColor::white(0.0);
}
VLColor vl_welcomeStepTextColor()
{
    return VLColor::white(0.5);
}
VLColor vl_welcomeHeadingTextColor()
{
    return VLColor::deviceRGB(0.0, 62.0 / 255.0, 94.0 / 255.0);
}
VLColor vl_welcomeSubtextColor()
{
    return VLColor::white(0.4);
}
VLColor vl_welcomeTextShadowColor()
{
    return VLColor::white(1.0, 0.5);
}
VLColor vl_discoveredRepoGradientStartColor()
{
    return VLColor::white(1.0);
}
VLColor vl_discoveredRepoGradientEndColor()
{
    return VLColor::white(0.96);
}
VLColor vl_discoveredRepoBottomEdgeColor()
{
    return VLColor::white(0.7);
}
VLColor vl_discoveredRepoBottomHighlightColor()
{
    return VLColor::white(1.0);
}
VLColor vl_diffDeletionBackgroundColor()
{
    // Kept in L*a*b* because vl_diffDeletionMarkerColor() derives its colour from this one by
    // replacing L*.
    return VLColor::rgb(1, 221 / 255.0, 221 / 255.0).colorUsingLabSpace();
}
VLColor vl_diffChangedRangeOfDeletionBackgroundColor()
{
    // Stays in RGB, unlike the line background, so it must be converted before its lightness can
    // be changed.
    return VLColor::rgb(1, 170 / 255.0, 170 / 255.0);
}
VLColor vl_diffAdditionBackgroundColor()
{
    // L*a*b* is needed by vl_diffAdditionMarkerColor(), which takes this colour as its base.
    return VLColor::rgb(0.86, 1, 0.86).colorUsingLabSpace();
}
VLColor vl_diffChangedRangeOfAdditionBackgroundColor()
{
    return VLColor::rgb(170 / 255.0, 1, 170 / 255.0);
}
VLColor vl_diffHunkHeaderForegroundColor()
{
    return VLColor::white(135 / 255.0);
}
VLColor vl_diffHunkHeaderBackgroundColor()
{
    return VLColor::rgb(246 / 255.0, 246 / 255.0, 1);
}
VLColor vl_diffAdditionMarkerColor()
{
    // Halfway to the same colour at L* 0. That dark end clips to about (0, 0.05, 0), so the
    // background (0.86, 1, 0.86) gives a marker of about (0.43, 0.53, 0.43).
    return blendTowardLightness(vl_diffAdditionBackgroundColor(), 0.5, 0);
}
VLColor vl_diffDeletionMarkerColor()
{
    return blendTowardLightness(vl_diffDeletionBackgroundColor(), 0.5, 0);
}
VLColor vl_commitSummaryExcessTextColor()
{
    // The same role as vl_textColor() but from the disabled group, so it follows the system's
    // greyed-out text.
    return system(QPalette::Disabled, QPalette::WindowText);
}
VLColor vl_commitViewBackgroundColor()
{
    return VLColor::white(0.957);
}
VLColor vl_commitButtonTextColor()
{
    return VLColor::white(34 / 255.0);
}
VLColor vl_popoverToolTipBackgroundColor()
{
    return VLColor::white(27 / 255.0, 0.9);
}
VLColor vl_popoverToolTipTextColor()
{
    // Comes out in RGB, so it is not equal to VLColor::white(1.0), which is in the White space.
    return VLColor::fromQColor(Qt::white);
}
VLColor vl_branchPopoverDefaultShadowColor()
{
    // A light shadow for the unselected state; the selected state uses a dark one, at a lower
    // alpha.
    return VLColor::white(1, 0.8);
}
VLColor vl_branchPopoverSelectedShadowColor()
{
    return VLColor::white(0, 0.3);
}
VLColor vl_branchPopoverDefaultDateTextColor()
{
    return VLColor::white(0.6);
}
VLColor vl_branchPopoverSelectedDateTextColor()
{
    return VLColor::white(1, 0.6);
}
VLColor vl_branchPopoverSelectedCurrentBranchDateTextColor()
{
    // Here 0.298 is the alpha of white, so the backdrop shows through. In
    // vl_branchPopoverDefaultCurrentBranchDateTextColor() the same number is the grey level of an
    // opaque colour.
    return VLColor::white(1, 0.298);
}
VLColor vl_branchPopoverDefaultCurrentBranchDateTextColor()
{
    return VLColor::white(0.298);
}
VLColor vl_missingRepositoryTitleColor()
{
    return VLColor::white(0.1);
}
VLColor vl_missingRepositoryPathColor()
{
    return VLColor::white(0.4);
}
VLColor vl_missingRepositoryButtonColor()
{
    return VLColor::white(0.2);
}
VLColor vl_createRepositoryPlaceholderTextColor()
{
    return VLColor::white(109 / 255.0);
}
VLColor vl_cloneRepositoryIconTintColor()
{
    return VLColor::white(0.5);
}
VLColor vl_segmentedControlTextColor()
{
    return VLColor::rgb(0.408, 0.408, 0.408);
}
VLColor vl_segmentedControlSelectedTextColor()
{
    return VLColor::rgb(67 / 255.0, 138 / 255.0, 208 / 255.0);
}
VLColor vl_diffstatColumnColorBasisOnDarkBackground()
{
    // The common base of the dark-background columns; it must stay in L*a*b* for
    // blendTowardLightness().
    return vl_alternateSelectedControlColor();
}
VLColor vl_diffstatAdditionColumnColorOnDarkBackground()
{
    // Only 5 percent of the selection colour remains: a channel of 0.2 whose light end is 1
    // becomes 0.96.
    return blendTowardLightness(vl_diffstatColumnColorBasisOnDarkBackground(), 0.95, 100);
}
VLColor vl_diffstatAdditionColumnColorOnLightBackground()
{
    return VLColor::rgb(111 / 255.0, 196 / 255.0, 76 / 255.0);
}
VLColor vl_diffstatDeletionColumnColorOnDarkBackground()
{
    // Goes the other way, toward L* 0, keeping a quarter of the base: a channel of 0.8 whose dark
    // end is 0 becomes 0.2.
    return blendTowardLightness(vl_diffstatColumnColorBasisOnDarkBackground(), 0.75, 0);
}
VLColor vl_diffstatDeletionColumnColorOnLightBackground()
{
    return VLColor::rgb(213 / 255.0, 68 / 255.0, 38 / 255.0);
}
VLColor vl_diffstatBlankColumnColorOnDarkBackground()
{
    // A weaker step than for additions, so more of the base remains: 0.2 with a light end of 1
    // becomes 0.48.
    return blendTowardLightness(vl_diffstatColumnColorBasisOnDarkBackground(), 0.35, 100);
}
VLColor vl_diffstatBlankColumnColorOnLightBackground()
{
    return VLColor::white(178 / 255.0);
}
VLColor vl_diffstatConflictColumnColorOnDarkBackground()
{
    // On dark backgrounds conflict and blank columns look the same; only the light-background pair
    // tells them apart by colour.
    return vl_diffstatBlankColumnColorOnDarkBackground();
}
VLColor vl_diffstatConflictColumnColorOnLightBackground()
{
    return VLColor::rgb(254 / 255.0, 187 / 255.0, 8 / 255.0);
}
VLColor vl_changedFileModifiedStatusColor()
{
    return VLColor::rgb(64 / 255.0, 131 / 255.0, 214 / 255.0);
}
VLColor vl_changedFileRenamedStatusColor()
{
    return VLColor::rgb(142 / 255.0, 98 / 255.0, 201 / 255.0);
}
VLColor vl_changedFileStatusSymbolColor()
{
    return VLColor::white(1.0);
}
VLColor vl_commitDetailLinkColor()
{
    return VLColor::rgb(44 / 255.0, 130 / 255.0, 199 / 255.0);
}
VLColor vl_commitDetailAvatarBorderColor()
{
    return VLColor::white(0, 0.14902);
}
VLColor vl_commitDetailActionIconColor()
{
    return VLColor::white(135 / 255.0);
}
VLColor vl_commitListAttributionColorOnDarkBackground()
{
    // Translucent, so the row's colour tints the text; the light-background variant is an opaque
    // grey.
    return VLColor::white(1, 0.6);
}
VLColor vl_commitListAttributionColorOnLightBackground()
{
    return VLColor::white(100 / 255.0);
}
VLColor vl_commitListUnselectedCommitFileRowBackgroundColor()
{
    return VLColor::white(246 / 255.0);
}
VLColor vl_disclosureButtonBezelColor()
{
    return VLColor::white(0, 0.25);
}
VLColor vl_searchFieldPlaceholderTextColor()
{
    return VLColor::rgb(0.6627, 0.6627, 0.6627);
}
VLColor vl_sourceListRepositoryNameTextColor()
{
    return VLColor::white(38 / 255.0);
}
VLColor vl_sourceListRepositoryOwnerTextColor()
{
    // The repository name's grey at 60 percent, so the two should be changed together.
    return VLColor::white(38 / 255.0, 0.6);
}
VLColor vl_sourceListRepositoryNameSelectedTextColor()
{
    // Follows the palette, whereas the owner's selected colour is a fixed white at 80 percent.
    return system(QPalette::Active, QPalette::HighlightedText);
}
VLColor vl_sourceListRepositoryOwnerSelectedTextColor()
{
    return VLColor::white(1, 0.8);
}
VLColor vl_sourceListHighlightedBackgroundColor()
{
    return VLColor::rgb(179 / 255.0, 186 / 255.0, 195 / 255.0);
}
VLColor vl_cloneProgressTitleColor()
{
    return VLColor::white(0.1);
}
VLColor vl_cloneProgressDescriptionColor()
{
    return VLColor::white(0.4);
}
VLColor vl_placeholderLabelColor()
{
    return VLColor::white(0.53);
}
VLColor vl_pullRequestBranchButtonBackgroundColor()
{
    return VLColor::rgb(186 / 255.0, 197 / 255.0, 207 / 255.0);
}
VLColor vl_pullRequestBranchButtonHighlightedBackgroundColor()
{
    const VLColor color = vl_pullRequestBranchButtonBackgroundColor().colorUsingLabSpace();
    // Five percent less L*, from about 78.9 to 74.9, with hue components kept. The result stays in
    // L*a*b*; painting converts it.
    return color.vl_colorWithLightnessComponent(color.vl_lightnessComponent() * 0.95);
}

VLColor vl_pullRequestBranchButtonBorderColor()
{
    return VLColor::rgb(156 / 255.0, 165 / 255.0, 187 / 255.0);
}
VLColor vl_pullRequestBranchButtonTitleColor()
{
    return VLColor::white(0.13);
}
VLColor vl_pullRequestMergeableBackgroundColor()
{
    return VLColor::rgb(89 / 255.0, 193 / 255.0, 46 / 255.0);
}
VLColor vl_pullRequestNotMergeableBackgroundColor()
{
    return VLColor::rgb(1, 0, 0);
}
VLColor vl_pullRequestMergeabilityIndeterminateBackgroundColor()
{
    return VLColor::white(0.5);
}
VLColor vl_pullRequestMergeabilityLabelColor()
{
    return VLColor::white(0.447);
}
VLColor vl_pullRequestViewBackgroundColor()
{
    return VLColor::rgb(213 / 255.0, 220 / 255.0, 227 / 255.0);
}
VLColor vl_pullRequestViewInactiveBackgroundColor()
{
    // Halfway to white, so the red channel goes from 213 to 234 out of 255. Derived from the
    // active colour, it follows any change to that one.
    return vl_pullRequestViewBackgroundColor().blendedColor(0.5, VLColor::fromQColor(Qt::white));
}
VLColor vl_pullRequestLinkColor()
{
    return VLColor::rgb(65 / 255.0, 129 / 255.0, 198 / 255.0);
}
