#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QWidget>

// An element a screen reader finds inside a widget that has no object of its own (a table cell, a
// line of the diff gutter): it has no children, its parent is the widget's element and its window
// the widget's. Subclasses say what it is (role, name, state, place). Main thread only.
class VLAccessibleLeaf : public QAccessibleInterface {
public:
    explicit VLAccessibleLeaf(QWidget *owner) : owner(owner) {}

    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        QAccessibleInterface *element = parent();
        return element ? element->window() : nullptr;
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return owner ? QAccessible::queryAccessibleInterface(owner.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

private:
    QPointer<QWidget> owner;
};
