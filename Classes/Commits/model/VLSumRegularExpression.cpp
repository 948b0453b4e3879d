/*
 * Joins regular expressions into one alternation and, given a match of it, tells whether a
 * component made it and where that component's groups lie. sumPattern and subresultOfResult rely
 * on the same order and the same single wrapping group for each component, so they must change
 * together.
 */
#include "VLSumRegularExpression.h"

#include "Error.h"
#include "Log.h"

#include <QStringList>

namespace {

// Only the pattern text is taken over; a component's own options are not, and those given to the
// constructor apply to the whole sum.
QString sumPattern(const std::vector<VLRegularExpressionPtr> &components)
{
    QStringList wrapped;
    for (const VLRegularExpressionPtr &component : components) {
        VL_ASSERT(component != nullptr);
        wrapped << QStringLiteral("(%1)").arg(component->pattern());
    }
    return wrapped.join(u'|');
}

}  // namespace

// The pattern is built from the member, as the parameter of the same name has been moved from.
// This needs components to be declared before expression in the class.
VLSumRegularExpression::VLSumRegularExpression(std::vector<VLRegularExpressionPtr> components,
                                               QRegularExpression::PatternOptions options, Error *error)
    : components(std::move(components)), expression(sumPattern(this->components), options)
{
    if (!expression.isValid() && error) {
        // The platform's code for an invalid pattern.
        *error = Error(ErrorCocoaDomain, 2048,
                       {{ErrorLocalizedDescriptionKey,
                         QStringLiteral("The value “%1” is invalid: %2 at offset %3.")
                             .arg(expression.pattern(), expression.errorString())
                             .arg(expression.patternErrorOffset())}});
    }
}

std::optional<VLRegexSubresult> VLSumRegularExpression::subresultOfResult(const QRegularExpressionMatch &result,
                                                                          const VLRegularExpressionPtr &component) const
{
    VL_ASSERT_MSG(result.regularExpression() == expression, QStringLiteral("result.regularExpression == self"));
    // Group 0 is the whole match, so counting starts at 1. For "(a)(b)" and "c" the sum is
    // "((a)(b))|(c)": the first component has groups 1 to 3, and the second starts at 1 + 2 + 1 =
    // 4.
    int counter = 1;
    bool found = false;
    for (const VLRegularExpressionPtr &candidate : components) {
        if (candidate == component) {
            found = true;
            break;
        }
        counter += candidate->captureCount() + 1;
    }
    VL_ASSERT_MSG(found, QStringLiteral("componentExpressionIndex != NSNotFound"));
    // A wrapping group without a start means that another alternative made the match.
    if (result.capturedStart(counter) < 0)
        return std::nullopt;

    VLRegexSubresult subresult{component, {}};
    const int ownGroups = component->captureCount();
    for (int group = counter; group <= counter + ownGroups; ++group) {
        const qsizetype start = result.capturedStart(group);
        // A group that took no part still gets an entry, so later groups keep the numbers they
        // have in the component.
        subresult.ranges.push_back(start < 0 ? VLRange{VLNotFound, 0} : VLRange{start, result.capturedLength(group)});
    }
    return subresult;
}
