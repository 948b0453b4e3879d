#pragma once

#include "TQListViewItem.h"

#include <QVariant>

// An item of a TQObjectListView that carries the object it stands for, by which the list finds it.
class TQObjectListViewItem : public TQListViewItem {
    Q_OBJECT
public:
    explicit TQObjectListViewItem(QWidget *parent = nullptr) : TQListViewItem(parent) {}

    QVariant object() const { return representedObject; }
    void setObject(const QVariant &object) { representedObject = object; }

private:
    QVariant representedObject;
};
