#pragma once

#include "VLRoundedImageView.h"

#include <QImage>
#include <QPixmap>

#include <memory>

// A rounded image view styled for avatars (corner radius 4, a 2-pixel border in the avatar border
// colour, drawn over the image) that shows its view model's image: the default avatar at once and
// the loaded one as soon as it arrives. Any view model with an observable `image` property
// (rx::Property of a VLImage, QImage or QPixmap) serves. Main thread only.
class VLAvatarImageView : public VLRoundedImageView {
    Q_OBJECT
public:
    explicit VLAvatarImageView(QWidget *parent = nullptr);

    // The view model whose image the view shows; none shows no image. A new view model's image
    // replaces the old one's at once.
    template <class ViewModel>
    void setViewModel(std::shared_ptr<ViewModel> viewModel)
    {
        if (!viewModel) {
            setImageSource(nullptr, rx::Signal<VLImage>::just(VLImage()));
            return;
        }
        auto images = viewModel->image.values().map([](const auto &image) { return avatarImage(image); });
        setImageSource(std::move(viewModel), images);
    }
    std::shared_ptr<void> viewModel() const { return model; }

private:
    static VLImage avatarImage(const VLImage &image) { return image; }
    static VLImage avatarImage(const QPixmap &pixmap);
    static VLImage avatarImage(const QImage &image) { return avatarImage(QPixmap::fromImage(image)); }
    void setImageSource(std::shared_ptr<void> viewModel, const rx::Signal<VLImage> &images);

    std::shared_ptr<void> model;
    rx::Disposable imageBinding;
};
