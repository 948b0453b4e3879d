/*
 * Presents the gutter's pickable lines to assistive technology as check boxes under one grouping
 * element. The container stores no list of lines: counting, fetching and hit testing recompute the
 * pickable logical indexes from the gutter's current diff, so a child number is a position in that
 * list and not a line index. Row objects are made by child(), registered with QAccessible and
 * remembered by logical index until they go stale or the container is destroyed. A row reads its
 * place and checked state from the gutter's selection model when asked, and its action changes the
 * picks through that same model.
 */
#include "VLTextDiffGutterAccessible.h"

#include "Localized.h"
#include "VLTextDiffGutterView.h"
#include "Views/VLAccessibleLeaf.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

// One line that can be picked, as a check box of the gutter.
class RowAccessible : public VLAccessibleLeaf, public QAccessibleActionInterface {
public:
    // Records the diff shown at creation, so that isValid can later tell a row of a replaced diff
    // from a current one.
    RowAccessible(VLTextDiffGutterView *gutter, const VLTextDiffLineViewModelPtr &line)
        : VLAccessibleLeaf(gutter), gutter(gutter), line(line), diff(gutter->diff())
    {}

    // Whether the row still stands for a shown line of its gutter's diff.
    bool isValid() const override
    {
        const VLTextDiffLineViewModelPtr shown = line.lock();
        // Diffs are compared by identity, so setting another diff with the same text still makes
        // the old rows invalid.
        if (!gutter || !shown || gutter->diff() != diff.lock() || !gutter->isSelectable())
            return false;
        const auto &lines = gutter->diff()->lines();
        const qsizetype index = shown->logicalIndex();
        // The bounds check comes first because the line's index may no longer fit the list. The
        // same line object must then stand at that index.
        return index >= 0 && size_t(index) < lines.size() && lines[size_t(index)] == shown;
    }

    QString text(QAccessible::Text kind) const override
    {
        const VLTextDiffLineViewModelPtr shown = line.lock();
        if (!shown || kind != QAccessible::Name)
            return QString();
        const bool added = shown->type() == VLTextDiffLineViewModelType::Addition;
        return VLTextDiffGutterAccessible::rowName(added, added ? shown->newLineNumber() : shown->oldLineNumber(),
                                                   shown->content());
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        const VLTextDiffLineViewModelPtr shown = line.lock();
        if (!gutter || !shown)
            return QRect();
        // The aligned rectangle grows to whole pixels. Its corner alone is mapped to the screen,
        // as the size stays the same there.
        const QRect row = gutter->selectionModel().drawnRectForDiffRange(*shown).toAlignedRect();
        return row.isEmpty() ? QRect() : QRect(gutter->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const VLTextDiffLineViewModelPtr shown = line.lock();
        if (!gutter || !shown) {
            state.invalid = true;
            return state;
        }
        state.checkable = true;
        state.checked = gutter->selectionModel().isLogicalIndexSelected(shown->logicalIndex());
        const QRect row = gutter->selectionModel().drawnRectForDiffRange(*shown).toAlignedRect();
        // The visible region is reduced to its bounding rectangle, and a line without a drawn
        // rectangle counts as offscreen.
        state.offscreen = row.isEmpty() || !gutter->visibleRegion().boundingRect().intersects(row);
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller casts the void pointer straight to the action interface, so it must be the
        // address of that base. With two base classes, a plain "this" would give a different
        // address.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
    void doAction(const QString &action) override
    {
        const VLTextDiffLineViewModelPtr shown = line.lock();
        // A client may still hold the row after the diff was replaced, so validity is checked
        // again here. Toggle and press do the same thing, and other action names are ignored.
        if (!isValid() || !shown || (action != toggleAction() && action != pressAction()))
            return;
        VLGutterSelectionModel &model = gutter->selectionModel();
        const bool picked = model.isLogicalIndexSelected(shown->logicalIndex());
        // As a click on the line: the pick changes and the new picks go out once.
        model.changeSelectionUsingBlock([&model, &shown, picked] { model.setDiffRangeSelected(*shown, !picked); });
        // This state tells which flags changed, not their new values, so checked is set here also
        // when the line was just dropped. The new value is read from state().
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // None of these references keeps its target alive, and the methods above test them before use,
    // because a client can hold a row longer than the gutter or the diff lives.
    QPointer<VLTextDiffGutterView> gutter;
    std::weak_ptr<VLTextDiffLineViewModel> line;
    std::weak_ptr<VLTextDiffViewModel> diff;
};

}  // namespace

VLTextDiffGutterAccessible::VLTextDiffGutterAccessible(VLTextDiffGutterView *gutter)
    : QAccessibleWidget(gutter, QAccessible::Grouping)
{}

VLTextDiffGutterAccessible::~VLTextDiffGutterAccessible()
{
    // The rows are registered with QAccessible, which would otherwise keep them after their parent
    // is gone.
    for (const QAccessible::Id id : std::as_const(rows))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface *VLTextDiffGutterAccessible::factory(const QString &className, QObject *object)
{
    // Qt offers the factory class names as it looks for an interface. Null leaves other objects to
    // the other factories.
    if (className == QLatin1String("VLTextDiffGutterView") && object && object->isWidgetType())
        return new VLTextDiffGutterAccessible(static_cast<VLTextDiffGutterView *>(object));
    return nullptr;
}

QString VLTextDiffGutterAccessible::rowName(bool added, qsizetype lineNumber, const QString &text)
{
    // The number is filled in before the text. In the other order, line text that itself holds
    // "%1" would have the number put into it.
    return (added ? vl::localized("Line %1 added: %2") : vl::localized("Line %1 removed: %2"))
        .arg(lineNumber)
        .arg(text);
}

VLTextDiffGutterView *VLTextDiffGutterAccessible::gutter() const
{
    return static_cast<VLTextDiffGutterView *>(widget());
}

std::vector<qsizetype> VLTextDiffGutterAccessible::pickableLines() const
{
    std::vector<qsizetype> indexes;
    VLTextDiffGutterView *view = gutter();
    if (!view || !view->isSelectable() || !view->diff())
        return indexes;
    for (const VLTextDiffLineViewModelPtr &line : view->diff()->lines()) {
        if (line->isSelectable())
            indexes.push_back(line->logicalIndex());
    }
    return indexes;
}

int VLTextDiffGutterAccessible::childCount() const
{
    return int(pickableLines().size());
}

QAccessibleInterface *VLTextDiffGutterAccessible::child(int index) const
{
    const std::vector<qsizetype> lines = pickableLines();
    if (index < 0 || size_t(index) >= lines.size())
        return nullptr;
    const qsizetype logical = lines[size_t(index)];
    // Different diffs reuse the same logical indexes, so a remembered row is returned only if it
    // is still valid.
    if (const auto known = rows.constFind(logical); known != rows.constEnd()) {
        QAccessibleInterface *row = QAccessible::accessibleInterface(*known);
        if (row && row->isValid())
            return row;
        // A row of an earlier diff, or of a line that moved: a new one stands for the line now.
        QAccessible::deleteAccessibleInterface(*known);
        rows.remove(logical);
    }
    // A logical index must be the line's position in lines(), the same relation isValid tests.
    auto *row = new RowAccessible(gutter(), gutter()->diff()->lines()[size_t(logical)]);
    rows.insert(logical, QAccessible::registerAccessibleInterface(row));
    return row;
}

int VLTextDiffGutterAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    for (auto entry = rows.constBegin(); entry != rows.constEnd(); ++entry) {
        if (entry.value() != id)
            continue;
        const std::vector<qsizetype> lines = pickableLines();
        const auto found = std::find(lines.begin(), lines.end(), entry.key());
        return found == lines.end() ? -1 : int(found - lines.begin());
    }
    return -1;
}

QAccessibleInterface *VLTextDiffGutterAccessible::childAt(int x, int y) const
{
    VLTextDiffGutterView *view = gutter();
    if (!view || !view->isSelectable())
        return nullptr;
    // Accessibility passes screen coordinates, while the model works in the gutter's own. The
    // result goes through child(), so hit testing and enumeration hand out the same row object.
    const VLTextDiffLineViewModelPtr line = view->selectionModel().lineAtPoint(view->mapFromGlobal(QPoint(x, y)));
    if (!line || !line->isSelectable())
        return nullptr;
    const std::vector<qsizetype> lines = pickableLines();
    const auto found = std::find(lines.begin(), lines.end(), line->logicalIndex());
    return found == lines.end() ? nullptr : child(int(found - lines.begin()));
}
