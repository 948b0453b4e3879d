#pragma once

#include "VLShadow.h"

#include <QColor>
#include <QFont>

#include <optional>

// The named fonts and text-attribute sets of every screen. Sizes are the screens' own sizes in
// device-independent pixels (a font "of 12" is 12 pixels high), so text keeps its place in layouts
// drawn to the same sizes. A named family this machine lacks falls back through the font
// system's substitutes (Helvetica Neue to Helvetica to Liberation Sans); no lookup ever fails.
// Needs a QGuiApplication.

// The diff text font: the first of "Consolas", "Liberation Mono", "Menlo" and "Courier" that is
// installed, at 12; else the system's fixed-pitch font at 12.
QFont vl_diffFont();
QFont vl_noMatchesFont();
// The application's icon font "glyphras" at the size; none when the font is not available.
std::optional<QFont> vl_glyphraFontWithSize(double size);
QFont vl_missingRepositoryTitleFont();
QFont vl_missingRepositoryPathFont();
QFont vl_missingRepositoryButtonFont();
QFont vl_cloneProgressTitleFont();
QFont vl_cloneProgressDescriptionFont();
QFont vl_segmentedControlFont();
QFont vl_segmentedControlSelectedFont();
QFont vl_commitMetadataFont();
QFont vl_placeholderPrimaryLabelFont();
QFont vl_placeholderSecondaryLabelFont();

// Diff text metrics: every diff line is 19 high, and the baseline sits where the font's rounded
// line box is centred in it.
double vl_diffLineHeight();
// floor((lineHeight - round(ascent + leading + descent)) * 0.5). Qt's descent is positive below
// the baseline, so it is added where a negative descender would be subtracted.
double vl_baselineOffset(double ascent, double descent, double leading, double lineHeight);
double vl_baselineOffsetForFont(const QFont &font, double lineHeight);
double vl_diffBaselineOffset();

// How a run of text looks; entries left empty take the view's own.
struct VLParagraphStyle {
    std::optional<double> minimumLineHeight;
    std::optional<double> maximumLineHeight;
    std::optional<double> paragraphSpacing;
    std::optional<double> defaultTabInterval;  // with no tab stops of its own
    Qt::Alignment alignment = Qt::AlignLeading;
    bool wordWrap = true;  // false: one line, truncated at the tail
};

struct VLTextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
    std::optional<VLParagraphStyle> paragraphStyle;
    std::optional<double> kern;
    std::optional<double> baselineOffset;
    std::optional<VLShadow> shadow;
};

// Made once and shared: the diff font, line height 19 (minimum and maximum), word wrapping, tabs
// every 4 spaces of the diff font, kern 0.3 and the diff baseline offset.
const VLTextAttributes &vl_diffTextAttributes();
VLTextAttributes vl_placeholderTextAttributes();
VLTextAttributes vl_settingsPrimaryTextAttributes();
VLTextAttributes vl_settingsSecondaryTextAttributes();
VLTextAttributes vl_commitDetailSummaryTextAttributes();
VLTextAttributes vl_commitDetailMessageTextAttributes();
VLTextAttributes vl_commitButtonTextAttributes();
