#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// The saved layout and selection of one main window: a map of these six keys, each named by its
// own text. A key whose value is unknown is absent. The application keeps a list of them (front
// window first) in the preferences and hands each back to a new window at the next start.
using VLMainWindowRestorableState = QVariantMap;

extern const QString VLMainWindowRestorablePullRequestWidthKey;     // double, never below 250
extern const QString VLMainWindowRestorableSourceListWidthKey;      // double, never below 150
extern const QString VLMainWindowRestorableSourceListCollapsedKey;  // bool
extern const QString VLMainWindowRestorableRepositoryKey;           // folder path of the selection
extern const QString VLMainWindowRestorableWindowFrameKey;          // "{{x, y}, {w, h}}"
extern const QString VLMainWindowRestorableIsFullScreenKey;         // int 0 or 1

// The narrowest sidebar and pull-request panel a window keeps and reopens with.
constexpr double VLMainWindowMinimumSidebarWidth = 150;
constexpr double VLMainWindowMinimumPullRequestWidth = 250;

// The width the sidebar (or panel) opens with: the stored one, at least the minimum; a missing or
// unreadable value gives the minimum.
double VLMainWindowSidebarWidthToOpen(const VLMainWindowRestorableState &state);
double VLMainWindowPullRequestWidthToOpen(const VLMainWindowRestorableState &state);
// The width a state stores for a pane of this width.
inline double VLMainWindowSidebarWidthToSave(double width)
{
    return width < VLMainWindowMinimumSidebarWidth ? VLMainWindowMinimumSidebarWidth : width;
}
inline double VLMainWindowPullRequestWidthToSave(double width)
{
    return width < VLMainWindowMinimumPullRequestWidth ? VLMainWindowMinimumPullRequestWidth : width;
}

// A window frame in the rectangle text form "{{x, y}, {w, h}}" and back; a text that does not
// parse gives the empty rectangle (all zero).
struct VLWindowFrame {
    double x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const VLWindowFrame &) const = default;
};
QString VLStringFromWindowFrame(const VLWindowFrame &frame);
VLWindowFrame VLWindowFrameFromString(const QString &text);

// Where a restored window goes among the screens' available areas (top-left origin). A frame keeps
// its place while some screen shows enough of its top edge to take hold of it: a strip 20 high (the
// whole window when lower) and 100 wide (the whole width when narrower). Otherwise, as after a
// screen was detached, it moves onto the screen nearest to it, no larger than that screen's area and
// wholly inside it. Without screens the frame stays as it is.
VLWindowFrame VLWindowFrameKeptOnScreens(const VLWindowFrame &frame, const QList<VLWindowFrame> &screens);
