#pragma once

#include "Commits/VLComparisonGraphCommit.h"

#include <QString>

#include <functional>
#include <optional>

// What the graph page asks of the program, with the page's arguments already read: a text the page
// left out or passed as null arrives as nothing. Coordinates are in the page's pixels, from its top
// left.
class VLComparisonGraphPageDelegate {
public:
    // Takes the answer to one request for earlier commits: a list (newest first), or nothing to add.
    using CommitsAnswer = std::function<void(std::optional<VLComparisonGraphCommits>)>;

    virtual ~VLComparisonGraphPageDelegate() = default;

    // The page is ready for calls.
    virtual void finishInit() = 0;
    virtual void hover(const QString &branchName, const std::optional<QString> &sha, double x, double y) = 0;
    virtual void clearHover() = 0;
    virtual void selectBranch(const QString &branchName) = 0;
    virtual void selectCommit(const QString &branchName, const std::optional<QString> &sha) = 0;
    virtual void selectRange(const QString &branchName, const std::optional<QString> &fromSHA,
                             const std::optional<QString> &toSHA) = 0;
    // A button that opens a chooser was clicked; the rectangle is the button's.
    virtual void showPopover(const QString &action, double left, double top, double width, double height) = 0;
    virtual void performAction(int action, double left, double top, double width, double height) = 0;
    // The lane's commits older than the SHA; the answer may come later, and at most the first one counts.
    virtual void commitsBefore(const QString &branchName, const std::optional<QString> &beforeSHA,
                               CommitsAnswer answer) = 0;
};
