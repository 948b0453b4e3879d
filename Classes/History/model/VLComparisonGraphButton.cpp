/*
 * Works out the list of buttons for a comparison graph. buttonsForGraph() picks the set by whether
 * there is a compare lane, and one builder per button reads what it needs from the graph: display
 * names, the synced SHA or the up-to-date state. A button holds only values and no link to the
 * graph, so a changed graph needs a new list.
 */
#include "History/VLComparisonGraphButton.h"

#include "Localized.h"

#include <QCoreApplication>
#include <QHashFunctions>

namespace {

const QString left = QStringLiteral("left");
const QString right = QStringLiteral("right");

}  // namespace

VLComparisonGraphButton::VLComparisonGraphButton(QString text, VLComparisonGraphAction action, QString direction,
                                                 bool dropdown, bool disabled, std::optional<QString> icon,
                                                 std::optional<QString> title)
    : m_text(std::move(text)), m_action(action), m_direction(std::move(direction)), m_dropdown(dropdown),
      m_disabled(disabled), m_icon(std::move(icon)), m_title(std::move(title))
{}

// For a plain button, without dropdown, icon or title.
VLComparisonGraphButton::VLComparisonGraphButton(QString text, VLComparisonGraphAction action, QString direction,
                                                 bool disabled)
    : VLComparisonGraphButton(std::move(text), action, std::move(direction), false, disabled, std::nullopt,
                              std::nullopt)
{}

// Dropdown, disabled, icon and title take no part, so buttons that differ only in those share a
// hash. The subtraction is done on an int before the conversion, so an action of value 0 would
// wrap to the largest size_t, which is well defined.
size_t VLComparisonGraphButton::hashValue() const
{
    return qHash(m_text) ^ size_t(static_cast<int>(m_action) - 1) ^ qHash(m_direction);
}

std::vector<VLComparisonGraphButton> VLComparisonGraphButton::buttonsForGraph(const VLComparisonGraph &graph)
{
    // Compare gives way to Update and View Branch once there is a compare lane; Sync comes last in
    // both lists.
    if (graph.compareBranch())
        return {updateButton(graph), viewBranchButton(graph), syncButton(graph)};
    return {compareButton(graph), syncButton(graph)};
}

// Qt's lupdate attaches the translator note to the translate() call that follows it, so the two
// must stay together.
VLComparisonGraphButton VLComparisonGraphButton::compareButton(const VLComparisonGraph &graph)
{
    //: Comparison graph button to choose a new compare branch
    const QString text = QCoreApplication::translate("Localizable", "Compare");
    return VLComparisonGraphButton(
        text, VLComparisonGraphAction::Compare, left, true, false, QStringLiteral("compare"),
        vl::localized("Compare %1 to another branch").arg(graph.currentBranch()->displayName()));
}

VLComparisonGraphButton VLComparisonGraphButton::syncButton(const VLComparisonGraph &graph)
{
    const QString &current = graph.currentBranch()->displayName();
    // Both forms carry the Sync action, so a handler cannot tell publishing from syncing by the
    // action alone; the synced SHA decides.
    if (graph.currentBranch()->syncedSHA()) {
        return VLComparisonGraphButton(vl::localized("Sync"), VLComparisonGraphAction::Sync, right, false, false,
                                       QStringLiteral("sync"),
                                       vl::localized("Synchronize %1 with the remote server").arg(current));
    }
    return VLComparisonGraphButton(vl::localized("Publish"), VLComparisonGraphAction::Sync, right, false, false,
                                   QStringLiteral("upload"), vl::localized("Publish %1").arg(current));
}

VLComparisonGraphButton VLComparisonGraphButton::updateButton(const VLComparisonGraph &graph)
{
    const QString &current = graph.currentBranch()->displayName();
    const bool upToDate = graph.branchUpToDate();
    // Without a compare lane branchUpToDate() is true, so this button comes out disabled.
    if (!graph.compareBranch()) {
        return VLComparisonGraphButton(vl::localized("Update"), VLComparisonGraphAction::Update, left, false, upToDate,
                                       std::nullopt, vl::localized("Merge commits into %1").arg(current));
    }
    const QString &compare = graph.compareBranch()->displayName();
    // The two-argument arg() fills both places in one pass, so a branch name that itself contains
    // %1 or %2 is not filled in again. With main compared to dev, the untranslated titles read
    // "main is up-to-date with dev" and "Merge commits from dev into main".
    const QString title = upToDate ? vl::localized("%1 is up-to-date with %2").arg(current, compare)
                                   : vl::localized("Merge commits from %1 into %2").arg(compare, current);
    return VLComparisonGraphButton(vl::localized("Update from %1").arg(compare), VLComparisonGraphAction::Update, left,
                                   false, upToDate, std::nullopt, title);
}

VLComparisonGraphButton VLComparisonGraphButton::viewBranchButton(const VLComparisonGraph &graph)
{
    //: Comparison graph button to view an individual branch
    const QString text = QCoreApplication::translate("Localizable", "View Branch");
    return VLComparisonGraphButton(text, VLComparisonGraphAction::ViewBranch, left, false, false,
                                   QStringLiteral("branch"),
                                   vl::localized("View %1 by itself").arg(graph.currentBranch()->displayName()));
}

size_t qHash(const VLComparisonGraphButton &button, size_t seed)
{
    return button.hashValue() ^ seed;
}
