#pragma once

#include "Extensions/VLRange.h"

#include <QRegularExpression>
#include <QRegularExpressionMatch>

#include <memory>
#include <optional>
#include <vector>

class Error;

using VLRegularExpressionPtr = std::shared_ptr<const QRegularExpression>;

// One component's share of a match of a sum expression: the component, its whole match (range 0)
// and its own capture groups (ranges 1…), in the coordinates of the searched text. A group that
// took no part has the location VLNotFound.
struct VLRegexSubresult {
    VLRegularExpressionPtr regularExpression;
    std::vector<VLRange> ranges;

    VLRange range() const { return ranges.front(); }
    VLRange rangeAtIndex(size_t index) const { return ranges.at(index); }
    size_t numberOfRanges() const { return ranges.size(); }
};

// Several regular expressions searched for in one pass: the pattern is each component's pattern
// in a capturing group of its own, "(A)|(B)|…", so where more than one could match at a place the
// first in the list wins, and every match tells which component made it.
//
// Group numbers of the sum: component k's wrapping group is 1 + the sum over the components before
// it of (their capture-group count + 1); its own groups follow it. Components are told apart by
// identity (the pointer), not by their patterns.
class VLSumRegularExpression {
public:
    // The sum of the components with the options; isValid() is false (and the error set) when the
    // joined pattern does not compile.
    VLSumRegularExpression(std::vector<VLRegularExpressionPtr> components, QRegularExpression::PatternOptions options,
                           Error *error = nullptr);

    bool isValid() const { return expression.isValid(); }
    const QRegularExpression &regularExpression() const { return expression; }
    const std::vector<VLRegularExpressionPtr> &componentExpressions() const { return components; }

    // The component's share of a match of this sum, or nothing when the component did not make it.
    // A match of another expression, or a component that is not in the sum, is a programming error.
    std::optional<VLRegexSubresult> subresultOfResult(const QRegularExpressionMatch &result,
                                                      const VLRegularExpressionPtr &component) const;

private:
    std::vector<VLRegularExpressionPtr> components;
    QRegularExpression expression;
};
