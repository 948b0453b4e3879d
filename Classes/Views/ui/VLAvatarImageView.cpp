/*
 * Fixes the avatar look at construction and keeps one live binding from the view model's images to
 * setImage().
 */
#include "VLAvatarImageView.h"

#include "Bindings.h"

#include "Style/VLColorCatalog.h"

VLAvatarImageView::VLAvatarImageView(QWidget *parent) : VLRoundedImageView(parent)
{
    setCornerRadius(4);
    setBorderWidth(2);
    setBorderColor(vl_commitDetailAvatarBorderColor());
    setBorderType(1);
}

VLImage VLAvatarImageView::avatarImage(const QPixmap &pixmap)
{
    if (pixmap.isNull())
        return {};
    // The size is device-independent: 80 by 80 pixels at ratio 2 become 40 by 40.
    return VLImage(QIcon(pixmap), pixmap.deviceIndependentSize().toSize());
}

void VLAvatarImageView::setImageSource(std::shared_ptr<void> viewModel, const rx::Signal<VLImage> &images)
{
    imageBinding.dispose();
    model = std::move(viewModel);
    imageBinding = rx::bind(images, this, [this](const VLImage &image) { setImage(image); });
}
