#pragma once

#include "VLColor.h"

// The named colours of every screen. Each call builds its colour anew (system colours are asked of
// the application's palette each time), so a screen asks by name and never writes colour values
// itself. Colours marked L*a*b* are in the catalog's L*a*b* space, ready for vl_colorWithLightnessComponent.
// Needs a QGuiApplication for the system colours.

// The system's control text colour.
VLColor vl_textColor();
VLColor vl_groupRowBackgroundColor();
VLColor vl_groupRowTextColor();
// The system's selection colour, in the catalog's L*a*b* space.
VLColor vl_alternateSelectedControlColor();  // L*a*b*
// A light tint of the selection colour, always opaque.
VLColor vl_alternateHighlightedControlColor();
VLColor vantrelListBackgroundColor();
VLColor vl_comparisonGraphBackgroundColor();
VLColor vl_selectedCellSubtitleTextColor();
VLColor vl_selectedCellBackgroundGradientStartColor();
VLColor vl_gridColor();
VLColor vl_borderColor();
VLColor vl_errorTextColor();
// The signed-in account's avatar: its border and the fill behind it.
VLColor vl_accountAvatarBorderColor();
VLColor vl_accountAvatarBackgroundColor();
// The sign-in panels' error text.
VLColor vl_signInErrorTextColor();
// The welcome window: its background gradient, the breadcrumb bar's fill and bottom edge, the
// step labels (the current one and the others), the greeting's heading and text, and the light
// shadow under their letters.
VLColor vl_welcomeBackgroundGradientStartColor();
VLColor vl_welcomeBackgroundGradientEndColor();
VLColor vl_welcomeBreadcrumbBackgroundColor();
VLColor vl_welcomeBreadcrumbBottomEdgeColor();
VLColor vl_welcomeSelectedStepTextColor();
VLColor vl_welcomeStepTextColor();
VLColor vl_welcomeHeadingTextColor();
VLColor vl_welcomeSubtextColor();
VLColor vl_welcomeTextShadowColor();
// A found repository's row: its gradient, bottom edge and the highlight under that edge.
VLColor vl_discoveredRepoGradientStartColor();
VLColor vl_discoveredRepoGradientEndColor();
VLColor vl_discoveredRepoBottomEdgeColor();
VLColor vl_discoveredRepoBottomHighlightColor();
VLColor vl_diffDeletionBackgroundColor();  // L*a*b*
VLColor vl_diffChangedRangeOfDeletionBackgroundColor();
VLColor vl_diffAdditionBackgroundColor();  // L*a*b*
VLColor vl_diffChangedRangeOfAdditionBackgroundColor();
VLColor vl_diffHunkHeaderForegroundColor();
VLColor vl_diffHunkHeaderBackgroundColor();
VLColor vl_diffAdditionMarkerColor();
VLColor vl_diffDeletionMarkerColor();
VLColor vl_commitSummaryExcessTextColor();
VLColor vl_commitViewBackgroundColor();
VLColor vl_commitButtonTextColor();
VLColor vl_popoverToolTipBackgroundColor();
VLColor vl_popoverToolTipTextColor();
VLColor vl_branchPopoverDefaultShadowColor();
VLColor vl_branchPopoverSelectedShadowColor();
VLColor vl_branchPopoverDefaultDateTextColor();
VLColor vl_branchPopoverSelectedDateTextColor();
VLColor vl_branchPopoverSelectedCurrentBranchDateTextColor();
VLColor vl_branchPopoverDefaultCurrentBranchDateTextColor();
VLColor vl_missingRepositoryTitleColor();
VLColor vl_missingRepositoryPathColor();
VLColor vl_missingRepositoryButtonColor();
VLColor vl_createRepositoryPlaceholderTextColor();
VLColor vl_cloneRepositoryIconTintColor();
VLColor vl_segmentedControlTextColor();
VLColor vl_segmentedControlSelectedTextColor();
VLColor vl_diffstatColumnColorBasisOnDarkBackground();  // L*a*b*
VLColor vl_diffstatAdditionColumnColorOnDarkBackground();
VLColor vl_diffstatAdditionColumnColorOnLightBackground();
VLColor vl_diffstatDeletionColumnColorOnDarkBackground();
VLColor vl_diffstatDeletionColumnColorOnLightBackground();
VLColor vl_diffstatBlankColumnColorOnDarkBackground();
VLColor vl_diffstatBlankColumnColorOnLightBackground();
VLColor vl_diffstatConflictColumnColorOnDarkBackground();
VLColor vl_diffstatConflictColumnColorOnLightBackground();
// The status marks of the changed-file list; a new, a deleted and a conflicted file take the
// diffstat's addition, deletion and conflict colours.
VLColor vl_changedFileModifiedStatusColor();
VLColor vl_changedFileRenamedStatusColor();
VLColor vl_changedFileStatusSymbolColor();
VLColor vl_commitDetailLinkColor();
VLColor vl_commitDetailAvatarBorderColor();
VLColor vl_commitDetailActionIconColor();
VLColor vl_commitListAttributionColorOnDarkBackground();
VLColor vl_commitListAttributionColorOnLightBackground();
VLColor vl_commitListUnselectedCommitFileRowBackgroundColor();
VLColor vl_disclosureButtonBezelColor();
VLColor vl_searchFieldPlaceholderTextColor();
VLColor vl_sourceListRepositoryNameTextColor();
VLColor vl_sourceListRepositoryOwnerTextColor();
VLColor vl_sourceListRepositoryNameSelectedTextColor();
VLColor vl_sourceListRepositoryOwnerSelectedTextColor();
VLColor vl_sourceListHighlightedBackgroundColor();
VLColor vl_cloneProgressTitleColor();
VLColor vl_cloneProgressDescriptionColor();
VLColor vl_placeholderLabelColor();
VLColor vl_pullRequestBranchButtonBackgroundColor();
VLColor vl_pullRequestBranchButtonHighlightedBackgroundColor();  // L*a*b*
VLColor vl_pullRequestBranchButtonBorderColor();
VLColor vl_pullRequestBranchButtonTitleColor();
VLColor vl_pullRequestMergeableBackgroundColor();
VLColor vl_pullRequestNotMergeableBackgroundColor();
VLColor vl_pullRequestMergeabilityIndeterminateBackgroundColor();
VLColor vl_pullRequestMergeabilityLabelColor();
VLColor vl_pullRequestViewBackgroundColor();
VLColor vl_pullRequestViewInactiveBackgroundColor();
VLColor vl_pullRequestLinkColor();
