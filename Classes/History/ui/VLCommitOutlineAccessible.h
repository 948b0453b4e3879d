#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>

class VLCommitOutlineView;

// The history list as screen readers see it: a tree whose items are the rows shown, in order (the
// commits, and below an expanded commit its files), each named by the row's text. An item is
// selected, expanded or collapsed by its actions as by a click or the arrow keys; the outline tells
// screen readers which item took the keys.
//
// Items are made when asked for and kept while their rows exist. Main thread only.
class VLCommitOutlineAccessible : public QAccessibleWidget {
public:
    explicit VLCommitOutlineAccessible(VLCommitOutlineView *outline);
    ~VLCommitOutlineAccessible() override;

    // The accessibility factory for VLCommitOutlineView.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    VLCommitOutlineView *view() const;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    QAccessibleInterface *itemFor(const QModelIndex &index) const;

    mutable QHash<QPersistentModelIndex, QAccessible::Id> items;
};
