#pragma once

#include "Diff/VLTextDiffLineViewModel.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

// The states of a selection; the changes pane's select-all box uses the same values.
enum VLSelectionState : qint64 {
    VLSelectionStateNone = 0,
    VLSelectionStateAll = 1,
    VLSelectionStateSome = -1,
};

class VLSelection;
using VLSelectionPtr = std::shared_ptr<const VLSelection>;

// What the user includes of one changed file in the next commit: nothing, the whole file, or
// exactly some of its diff lines. Immutable, so it may be handed between threads; the items are
// opaque to it (lines compare by value, so a pick survives a reload of the file's diff).
class VLSelection : public std::enable_shared_from_this<VLSelection> {
public:
    // The two shared selections, made once on first use; safe from any thread.
    static VLSelectionPtr none();
    static VLSelectionPtr all();
    static VLSelectionPtr selectionWithSelected(bool selected) { return selected ? all() : none(); }
    // `none` for an empty or absent set, else a some-selection of a copy of the set.
    static VLSelectionPtr selectionWithSelectedItems(const std::optional<VLTextDiffLineSet> &items);

    VLSelectionState state() const { return selectionState; }
    // Present only for a some-selection.
    const std::optional<VLTextDiffLineSet> &selectedItems() const { return items; }

    // Of the given selectable items, those this selection includes: none of them, all of them, or
    // the selected items that are among them.
    VLTextDiffLineSet selectedItemsOfSet(const VLTextDiffLineSet &set) const;
    // The selection made fit for the given selectable items: what is left after dropping the
    // selected items not among them; `none` when nothing is left, `all` when every item is, this very
    // selection when nothing was dropped.
    VLSelectionPtr normalizeWithSet(const VLTextDiffLineSet &set) const;

    bool operator==(const VLSelection &other) const;
    bool operator!=(const VLSelection &other) const { return !(*this == other); }
    size_t hash() const { return hashValue; }
    // "<VLSelection: 0x…> all", "… none" or "… some: {…}".
    QString description() const;

private:
    struct Token {};

public:
    // Use the class operations above; public only so that make_shared can reach it.
    VLSelection(Token, VLSelectionState state, std::optional<VLTextDiffLineSet> items);

private:
    VLSelectionState selectionState;
    std::optional<VLTextDiffLineSet> items;
    size_t hashValue = 0;
};

// Two line sets hold equal lines (by value; the standard set equality compares the pointers).
bool vl_lineSetsEqual(const VLTextDiffLineSet &a, const VLTextDiffLineSet &b);

// Equality of two selection pointers by value (two null pointers are equal).
inline bool vl_selectionsEqual(const VLSelectionPtr &a, const VLSelectionPtr &b)
{
    return a == b || (a && b && *a == *b);
}
