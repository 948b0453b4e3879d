/*
 * Builds and compares immutable selections. The factories and normalizeWithSet() are the ways to
 * make one, and they keep a rule the other methods rely on: a line set is present, and not empty,
 * exactly when the state is Some. That is why the set is dereferenced without a check once None
 * and All are handled.
 */
#include "VLSelection.h"

#include <QStringList>

#include <algorithm>

VLSelection::VLSelection(Token, VLSelectionState state, std::optional<VLTextDiffLineSet> selected)
    : selectionState(state), items(std::move(selected))
{
    hashValue = size_t(quint64(selectionState));
    // XOR gives the same result in whatever order the set yields its lines, so equal sets get
    // equal hashes, which operator== depends on.
    if (items) {
        const VLTextDiffLineHash lineHash;
        for (const VLTextDiffLineViewModelPtr &item : *items)
            hashValue ^= lineHash(item);
    }
}

VLSelectionPtr VLSelection::none()
{
    static const VLSelectionPtr shared =
        std::make_shared<const VLSelection>(Token{}, VLSelectionStateNone, std::nullopt);
    return shared;
}

VLSelectionPtr VLSelection::all()
{
    static const VLSelectionPtr shared =
        std::make_shared<const VLSelection>(Token{}, VLSelectionStateAll, std::nullopt);
    return shared;
}

VLSelectionPtr VLSelection::selectionWithSelectedItems(const std::optional<VLTextDiffLineSet> &selected)
{
    if (!selected || selected->empty())
        return none();
    return std::make_shared<const VLSelection>(Token{}, VLSelectionStateSome, selected);
}

VLTextDiffLineSet VLSelection::selectedItemsOfSet(const VLTextDiffLineSet &set) const
{
    switch (selectionState) {
    case VLSelectionStateNone:
        return {};
    case VLSelectionStateAll:
        return set;
    case VLSelectionStateSome:
        break;
    }
    // The result's pointers come from whichever set is walked, so callers may count on equality by
    // value but not on getting their own line objects back.
    VLTextDiffLineSet result;
    result.reserve(std::min(items->size(), set.size()));
    // Walk the smaller of the two sets.
    if (items->size() <= set.size()) {
        for (const VLTextDiffLineViewModelPtr &item : *items) {
            if (set.count(item) != 0)
                result.insert(item);
        }
    } else {
        for (const VLTextDiffLineViewModelPtr &item : set) {
            if (items->count(item) != 0)
                result.insert(item);
        }
    }
    return result;
}

VLSelectionPtr VLSelection::normalizeWithSet(const VLTextDiffLineSet &set) const
{
    if (selectionState == VLSelectionStateNone)
        return none();
    // With no selectable lines, "all" would include nothing, so it becomes none.
    if (selectionState == VLSelectionStateAll)
        return set.empty() ? none() : all();
    VLTextDiffLineSet kept = selectedItemsOfSet(set);
    if (kept.empty())
        return none();
    // Tested before the next check, so a selection covering the whole set becomes all even when
    // nothing was dropped. Picks {a, b} against {a, b} give all, against {a, b, c} this same
    // object, and against {b, c} a new selection of b.
    if (kept.size() == set.size())
        return all();
    if (kept.size() == items->size())
        return shared_from_this();
    return std::make_shared<const VLSelection>(Token{}, VLSelectionStateSome, std::move(kept));
}

bool VLSelection::operator==(const VLSelection &other) const
{
    if (this == &other)
        return true;
    // The stored hash rules out most unequal selections cheaply; a match proves nothing, so the
    // sets are still compared.
    if (selectionState != other.selectionState || hashValue != other.hashValue
        || items.has_value() != other.items.has_value())
        return false;
    return !items || vl_lineSetsEqual(*items, *other.items);
}

bool vl_lineSetsEqual(const VLTextDiffLineSet &a, const VLTextDiffLineSet &b)
{
    if (a.size() != b.size())
        return false;
    // One direction is enough: sets hold no duplicates, so with equal sizes b can't have a line
    // that a lacks.
    for (const VLTextDiffLineViewModelPtr &line : a) {
        if (b.find(line) == b.end())
            return false;
    }
    return true;
}

QString VLSelection::description() const
{
    const QString base = QStringLiteral("<VLSelection: 0x%1>").arg(quintptr(this), 0, 16);
    switch (selectionState) {
    case VLSelectionStateAll:
        return base + QStringLiteral(" all");
    case VLSelectionStateNone:
        return base + QStringLiteral(" none");
    case VLSelectionStateSome:
        break;
    }
    QStringList lines;
    for (const VLTextDiffLineViewModelPtr &item : *items)
        lines.append(item ? item->description() : QStringLiteral("(null)"));
    // The set has no fixed order; sorting makes the listing the same for equal selections.
    lines.sort();
    return base + QStringLiteral(" some: {(") + lines.join(QStringLiteral(", ")) + QStringLiteral(")}");
}
