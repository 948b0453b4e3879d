#pragma once

#include "APIEntity.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

#include <memory>

// A menu item that shows a user or organization by its login with its avatar at 16 × 16: the
// default avatar at once, the entity's own once it has loaded (through VLImageRequestOperation).
// The entity is the item's data (an APIEntity pointer in a QVariant). Main thread only.
class VLAccountPopUpMenuItem : public QAction {
public:
    static constexpr int avatarSide = 16;

    // The pop-up button is kept for the owner; the item itself does not read it.
    static VLAccountPopUpMenuItem *menuItemWithEntity(const std::shared_ptr<const APIEntity> &entity,
                                                      QWidget *popUpButton, QObject *parent = nullptr);

    std::shared_ptr<const APIEntity> entity() const { return shownEntity; }
    QWidget *popUpButton() const { return button; }

private:
    VLAccountPopUpMenuItem(const std::shared_ptr<const APIEntity> &entity, QWidget *popUpButton, QObject *parent);

    std::shared_ptr<const APIEntity> shownEntity;
    QPointer<QWidget> button;
};

Q_DECLARE_METATYPE(std::shared_ptr<const APIEntity>)
