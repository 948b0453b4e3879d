#include "VLAvatarViewModel.h"

#include "Accounts/VLImageRequestOperation.h"
#include "Style/VLImage.h"

VLAvatarViewModel::VLAvatarViewModel(const QUrl &avatarURL) : address(avatarURL), imageProperty(defaultAvatarImage())
{
    if (address.isEmpty())
        return;
    // The block runs on the main thread, where this view model lives; a view model gone by then is
    // left alone.
    std::weak_ptr<bool> living = alive;
    VLImageRequestOperation::enqueue(VLImageRequestOperation::create(address, [this, living](const QImage &loaded) {
        if (living.lock() && !loaded.isNull())
            imageProperty.set(loaded);
    }));
}

std::shared_ptr<VLAvatarViewModel> VLAvatarViewModel::withUserEmail(const QString &email)
{
    return std::make_shared<VLAvatarViewModel>(VLImageRequestOperation::avatarURLForEmail(email));
}

QImage VLAvatarViewModel::defaultAvatarImage(const QSize &size)
{
    return vantrelDefaultGravatarImage().pixmap(size).toImage();
}
