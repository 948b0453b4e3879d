/*
 * Presents the outline's shown rows to screen readers as a flat run of tree items. A child's
 * number is the outline's shown row number, so child and indexOfChild undo each other through
 * indexAtShownRow and shownRow. child, childAt and focusChild all end in itemFor, which makes a
 * row's item on first request, registers it with Qt and keeps its id under a persistent index, so
 * a second request gets the same object. Items of dropped rows are swept out by the next itemFor
 * call, and the rest go with the destructor.
 */
#include "VLCommitOutlineAccessible.h"

#include "History/VLCommitOutlineView.h"
#include "Views/VLAccessibleLeaf.h"

#include <QItemSelectionModel>
#include <QPointer>

namespace {

// One row of the outline.
class RowAccessible : public VLAccessibleLeaf, public QAccessibleActionInterface {
public:
    RowAccessible(VLCommitOutlineView *view, const QModelIndex &index)
        : VLAccessibleLeaf(view), view(view), index(index)
    {}

    // An item can outlive its row until the next sweep in itemFor. The persistent index turns
    // invalid when the model drops the row, and the model comparison catches a view that has since
    // been given another model.
    bool isValid() const override { return view && index.isValid() && view->model() == index.model(); }
    QPersistentModelIndex row() const { return index; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || kind != QAccessible::Name)
            return QString();
        const QString text = index.data(Qt::AccessibleTextRole).toString();
        return text.isEmpty() ? index.data(Qt::DisplayRole).toString() : text;
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        // visualRect answers in viewport coordinates, so the mapping goes through the viewport and
        // not the outline itself. A file below a collapsed commit has no rectangle and yields an
        // empty one.
        const QRect shown = isValid() ? view->visualRect(index) : QRect();
        return shown.isValid() ? QRect(view->viewport()->mapToGlobal(shown.topLeft()), shown.size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // Rows scrolled out of view still count as children, so they are flagged here and not left
        // out.
        if (!view->viewport()->rect().intersects(view->visualRect(index)))
            state.invisible = true;
        state.selectable = true;
        state.focusable = true;
        state.selected = view->selectionModel() && view->selectionModel()->isSelected(index);
        state.focused = view->hasFocus() && view->currentIndex() == index;
        if (expandable()) {
            state.expandable = true;
            state.expanded = view->isExpanded(index);
            state.collapsed = !state.expanded;
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt reaches the actions through this cast; without it actionNames and doAction would not
        // be found.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        if (expandable())
            names.append(toggleAction());
        return names;
    }
    void doAction(const QString &action) override
    {
        if (!isValid())
            return;
        // As a click on the row, or Left and Right on a commit.
        if (action == pressAction())
            view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        else if (action == toggleAction() && expandable())
            view->setExpanded(index, !view->isExpanded(index));
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Only top-level rows expand. A file row has a valid parent and fails the first test.
    bool expandable() const { return !index.parent().isValid() && index.model()->hasChildren(index); }

    QPointer<VLCommitOutlineView> view;
    QPersistentModelIndex index;
};

}  // namespace

VLCommitOutlineAccessible::VLCommitOutlineAccessible(VLCommitOutlineView *outline)
    : QAccessibleWidget(outline, QAccessible::Tree)
{}

VLCommitOutlineAccessible::~VLCommitOutlineAccessible()
{
    // Registered interfaces belong to Qt's registry, so they are deleted by id, which also
    // unregisters them.
    for (const QAccessible::Id id : std::as_const(items))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface *VLCommitOutlineAccessible::factory(const QString &className, QObject *object)
{
    // The class name check is what makes the static_cast below valid. For other classes null lets
    // Qt ask its next factory.
    if (className == QLatin1String("VLCommitOutlineView") && object && object->isWidgetType())
        return new VLCommitOutlineAccessible(static_cast<VLCommitOutlineView *>(object));
    return nullptr;
}

VLCommitOutlineView *VLCommitOutlineAccessible::view() const
{
    return static_cast<VLCommitOutlineView *>(widget());
}

int VLCommitOutlineAccessible::childCount() const
{
    return view()->shownRowCount();
}

QAccessibleInterface *VLCommitOutlineAccessible::itemFor(const QModelIndex &index) const
{
    // This is how a number out of range or a point below the last row becomes "no child".
    if (!index.isValid())
        return nullptr;
    // Rows the model dropped leave their items behind.
    for (auto it = items.begin(); it != items.end();) {
        if (it.key().isValid()) {
            ++it;
            continue;
        }
        // erase returns the next entry, so the loop steps by ++ only past entries it keeps.
        QAccessible::deleteAccessibleInterface(it.value());
        it = items.erase(it);
    }
    // Column 0 stands for the whole row, so any cell of it finds the same item. The key follows
    // its row: after three rows arrive above row 4, the item is found for row 7.
    const QPersistentModelIndex row(index.siblingAtColumn(0));
    if (const auto found = items.constFind(row); found != items.constEnd())
        return QAccessible::accessibleInterface(found.value());
    auto *item = new RowAccessible(view(), row);
    items.insert(row, QAccessible::registerAccessibleInterface(item));
    return item;
}

QAccessibleInterface *VLCommitOutlineAccessible::child(int index) const
{
    return itemFor(view()->indexAtShownRow(index));
}

int VLCommitOutlineAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *row = dynamic_cast<const RowAccessible *>(child);
    // Another widget's interface fails the cast and gives -1, as does a row that shownRow finds is
    // not shown.
    return row && row->isValid() ? view()->shownRow(row->row()) : -1;
}

QAccessibleInterface *VLCommitOutlineAccessible::childAt(int x, int y) const
{
    return itemFor(view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y))));
}

QAccessibleInterface *VLCommitOutlineAccessible::focusChild() const
{
    return view()->hasFocus() ? itemFor(view()->currentIndex()) : nullptr;
}
