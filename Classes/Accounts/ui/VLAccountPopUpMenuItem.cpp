/*
 * Builds a menu item in two stages: the login and default avatar are in place when the factory
 * returns, and a loaded image may replace the icon later.
 */
#include "VLAccountPopUpMenuItem.h"

#include "Accounts/VLImageRequestOperation.h"
#include "Style/VLImage.h"

#include <QPixmap>

VLAccountPopUpMenuItem::VLAccountPopUpMenuItem(const std::shared_ptr<const APIEntity> &entity, QWidget *popUpButton,
                                               QObject *parent)
    : QAction(parent), shownEntity(entity), button(popUpButton)
{}

VLAccountPopUpMenuItem *VLAccountPopUpMenuItem::menuItemWithEntity(const std::shared_ptr<const APIEntity> &entity,
                                                                   QWidget *popUpButton, QObject *parent)
{
    Q_ASSERT(entity != nullptr);
    auto *item = new VLAccountPopUpMenuItem(entity, popUpButton, parent);
    item->setText(entity->login());
    item->setData(QVariant::fromValue(entity));
    const QSize size(avatarSide, avatarSide);
    // Set before the request is made: on a memory cache hit the block runs during that call, and a
    // default icon set afterwards would cover the avatar.
    item->setIcon(QIcon(vantrelDefaultGravatarImage().pixmap(size)));

    // The item may be gone by the time the avatar arrives.
    QPointer<VLAccountPopUpMenuItem> guarded(item);
    const VLImageRequestOperationPtr operation =
        vl_avatarImageRequestOperation(*entity, [guarded, size](const QImage &image) {
            // A null image means the load gave nothing, so the default icon stays.
            if (guarded && !image.isNull())
                guarded->setIcon(
                    QIcon(QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
        });
    if (operation)
        VLImageRequestOperation::enqueue(operation);
    return item;
}
