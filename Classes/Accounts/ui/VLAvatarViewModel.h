#pragma once

#include "ViewModel.h"

#include <QImage>
#include <QUrl>

// Shows an avatar: the program's default avatar until the image at the address has loaded (through
// VLImageRequestOperation on the shared queue), then that image. A load that gives nothing leaves
// the default. Main thread only.
class VLAvatarViewModel : public rx::ViewModel {
public:
    // Without an address nothing is loaded.
    explicit VLAvatarViewModel(const QUrl &avatarURL);
    static std::shared_ptr<VLAvatarViewModel> withUserEmail(const QString &email);

    const rx::Property<QImage> &image() const { return imageProperty; }
    QUrl avatarURL() const { return address; }

    // The default avatar at the pixel size.
    static QImage defaultAvatarImage(const QSize &size = QSize(64, 64));

private:
    const QUrl address;
    // Shared with the load, which outlives a view model that goes away before it ends.
    rx::Property<QImage> imageProperty;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
