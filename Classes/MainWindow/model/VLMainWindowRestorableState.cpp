/*
 * Reads pane widths from a saved window state, turns window frames into text and back, and moves a
 * frame onto a screen when too little of its top edge shows. These parts do not call one another:
 * a caller parses the text and then hands the frame, with the screens' areas, to the placement
 * step. Unusable input ends in a fallback, namely the minimum width, the zero frame or the first
 * usable screen.
 */
#include "VLMainWindowRestorableState.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

const QString VLMainWindowRestorablePullRequestWidthKey = QStringLiteral("VLMainWindowRestorablePullRequestWidthKey");
const QString VLMainWindowRestorableSourceListWidthKey = QStringLiteral("VLMainWindowRestorableSourceListWidthKey");
const QString VLMainWindowRestorableSourceListCollapsedKey =
    QStringLiteral("VLMainWindowRestorableSourceListCollapsedKey");
const QString VLMainWindowRestorableRepositoryKey = QStringLiteral("VLMainWindowRestorableRepositoryKey");
const QString VLMainWindowRestorableWindowFrameKey = QStringLiteral("VLMainWindowRestorableWindowFrameKey");
const QString VLMainWindowRestorableIsFullScreenKey = QStringLiteral("VLMainWindowRestorableIsFullScreenKey");

namespace {

// A missing key yields an invalid variant, whose conversion clears ok just as unreadable text
// does. With a minimum of 150, a stored 90 gives 150 and a stored 300 stays 300.
double storedWidth(const VLMainWindowRestorableState &state, const QString &key, double minimum)
{
    bool ok = false;
    const double width = state.value(key).toDouble(&ok);
    return ok ? std::max(width, minimum) : minimum;
}

// The window's top strip that a screen has to show for the window to be reachable.
constexpr double gripHeight = 20;
constexpr double gripWidth = 100;

bool isFinite(const VLWindowFrame &frame)
{
    return std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.width)
        && std::isfinite(frame.height);
}

// Intersects the screen with the frame's top strip; a side without overlap comes out negative and
// fails. On a screen spanning 0 to 1920, an 800 wide frame at x 1800 shows 120 and passes, while
// at x 1850 it shows 70 and fails. At y -5 only 15 of the strip's 20 remain, which fails too.
bool showsGrip(const VLWindowFrame &screen, const VLWindowFrame &frame)
{
    const double left = std::max(frame.x, screen.x);
    const double right = std::min(frame.x + frame.width, screen.x + screen.width);
    const double top = std::max(frame.y, screen.y);
    const double bottom = std::min(frame.y + std::min(frame.height, gripHeight), screen.y + screen.height);
    return right - left >= std::min(frame.width, gripWidth) && bottom - top >= std::min(frame.height, gripHeight);
}

// How far the frame lies outside the screen (0 when they overlap).
double distance(const VLWindowFrame &screen, const VLWindowFrame &frame)
{
    // The positive term, if there is one, is the gap on that axis: a frame at x 2000 beside a
    // screen ending at 1920 gives 80. With a vertical gap of 60 the distance is 100.
    const double dx = std::max({0.0, screen.x - (frame.x + frame.width), frame.x - (screen.x + screen.width)});
    const double dy = std::max({0.0, screen.y - (frame.y + frame.height), frame.y - (screen.y + screen.height)});
    return std::hypot(dx, dy);
}

QString number(double value)
{
    // Twelve significant digits; large values may come out as "1e+12", which the pattern in
    // VLWindowFrameFromString accepts.
    return QString::number(value, 'g', 12);
}

}  // namespace

double VLMainWindowSidebarWidthToOpen(const VLMainWindowRestorableState &state)
{
    return storedWidth(state, VLMainWindowRestorableSourceListWidthKey, VLMainWindowMinimumSidebarWidth);
}

double VLMainWindowPullRequestWidthToOpen(const VLMainWindowRestorableState &state)
{
    return storedWidth(state, VLMainWindowRestorablePullRequestWidthKey, VLMainWindowMinimumPullRequestWidth);
}

QString VLStringFromWindowFrame(const VLWindowFrame &frame)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(frame.x), number(frame.y), number(frame.width), number(frame.height));
}

VLWindowFrame VLWindowFrameFromString(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\{\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*,\s*)"
                       R"(\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    VLWindowFrame frame;
    bool ok[4] = {};
    frame.x = match.captured(1).toDouble(&ok[0]);
    frame.y = match.captured(2).toDouble(&ok[1]);
    frame.width = match.captured(3).toDouble(&ok[2]);
    frame.height = match.captured(4).toDouble(&ok[3]);
    // The pattern also lets through runs such as "1-2" that are no number, so one failed
    // conversion rejects the whole frame instead of returning it half read.
    if (!(ok[0] && ok[1] && ok[2] && ok[3]))
        return {};
    return frame;
}

VLWindowFrame VLWindowFrameKeptOnScreens(const VLWindowFrame &frame, const QList<VLWindowFrame> &screens)
{
    // Empty or non-finite areas are dropped, so the nearest screen chosen below has a real size to
    // fit into.
    QList<VLWindowFrame> usable;
    for (const VLWindowFrame &screen : screens) {
        if (isFinite(screen) && !screen.isEmpty())
            usable.append(screen);
    }
    if (usable.isEmpty())
        return frame;
    const bool finite = isFinite(frame);
    if (finite) {
        for (const VLWindowFrame &screen : usable) {
            if (showsGrip(screen, frame))
                return frame;
        }
    }
    // This choice stands for a frame with a non-finite number, for which no distance can be
    // compared.
    VLWindowFrame nearest = usable.first();
    if (finite) {
        double shortest = std::numeric_limits<double>::infinity();
        for (const VLWindowFrame &screen : usable) {
            const double gap = distance(screen, frame);
            // Strictly less, so on a tie, such as two screens both overlapped at distance 0, the
            // earlier one wins.
            if (gap < shortest) {
                shortest = gap;
                nearest = screen;
            }
        }
    }
    VLWindowFrame kept;
    // The size is limited before the position because std::clamp needs its upper bound not to be
    // below its lower one. On a screen 1920 wide at x 0, an 800 wide frame at x 2500 may sit from
    // 0 to 1120 and lands at 1120.
    kept.width = std::isfinite(frame.width) ? std::min(frame.width, nearest.width) : nearest.width;
    kept.height = std::isfinite(frame.height) ? std::min(frame.height, nearest.height) : nearest.height;
    kept.x =
        std::isfinite(frame.x) ? std::clamp(frame.x, nearest.x, nearest.x + nearest.width - kept.width) : nearest.x;
    kept.y =
        std::isfinite(frame.y) ? std::clamp(frame.y, nearest.y, nearest.y + nearest.height - kept.height) : nearest.y;
    return kept;
}
