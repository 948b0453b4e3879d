/*
 * Reads pane widths from the main window's saved state, falling back to a minimum, and converts
 * window frames to and from text. The two frame functions are counterparts: what one writes the
 * other parses, to 12 significant digits.
 */
#include "VLMainWindowRestorableState.h"

#include <QRegularExpression>

#include <algorithm>

// State is looked up by these exact strings; with a changed string, values saved under the former
// one read as missing.
const QString VLMainWindowRestorablePullRequestWidthKey = QStringLiteral("VLMainWindowRestorablePullRequestWidthKey");
const QString VLMainWindowRestorableSourceListWidthKey = QStringLiteral("VLMainWindowRestorableSourceListWidthKey");
const QString VLMainWindowRestorableSourceListCollapsedKey = QStringLiteral("VLMainWindowRestorableSourceListCollapsedKey");
const QString VLMainWindowRestorableRepositoryKey = QStringLiteral("VLMainWindowRestorableRepositoryKey");
const QString VLMainWindowRestorableWindowFrameKey = QStringLiteral("VLMainWindowRestorableWindowFrameKey");
const QString VLMainWindowRestorableIsFullScreenKey = QStringLiteral("VLMainWindowRestorableIsFullScreenKey");

namespace {

double storedWidth(const VLMainWindowRestorableState &state, const QString &key, double minimum)
{
    bool ok = false;
    const double width = state.value(key).toDouble(&ok);
    // With a minimum of 150, a stored 90 gives 150 and 320 stays 320. A missing or non-numeric
    // value gives 150. There is no upper limit here.
    return ok ? std::max(width, minimum) : minimum;
}

QString number(double value)
{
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
    // A frame at 0, 25 sized 960 by 640 becomes "{{0, 25}, {960, 640}}".
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(number(frame.x), number(frame.y), number(frame.width), number(frame.height));
}

VLWindowFrame VLWindowFrameFromString(const QString &text)
{
    // Static, so the pattern is built once. It tolerates spaces around the parts but must match
    // the whole text.
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*\{\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*,\s*)"
                                                           R"(\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    VLWindowFrame frame;
    // The pattern checks characters, not number syntax: "1-2" matches but fails to convert. One
    // failed number discards the frame, so no half-read frame is returned.
    bool ok[4] = {};
    frame.x = match.captured(1).toDouble(&ok[0]);
    frame.y = match.captured(2).toDouble(&ok[1]);
    frame.width = match.captured(3).toDouble(&ok[2]);
    frame.height = match.captured(4).toDouble(&ok[3]);
    if (!(ok[0] && ok[1] && ok[2] && ok[3]))
        return {};
    return frame;
}
