#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

// One picture of the screenshot gallery: the window to photograph, what to wait for before the
// picture, and, when the window alone does not show everything (a popover is a window of its own),
// how to take the picture.
struct GalleryShot {
    QString name;
    std::function<QWidget *()> make;
    std::function<bool()> ready = [] { return true; };
    std::function<QPixmap(QWidget *window)> grab = nullptr;
};

// The controls of the view toolkit, each in its states.
std::vector<GalleryShot> controlGalleryShots();
// The branch chooser (tests/Branches).
std::vector<GalleryShot> branchGalleryShots();
// The branch forms: the create-branch popover, the rename and merge sheets, the copy form.
std::vector<GalleryShot> branchFormGalleryShots();
// The publish sheet with its owner options, and the pull-request composer.
std::vector<GalleryShot> publishGalleryShots();
// Each step of the tutorial in its popover over a stand-in of the repository view.
std::vector<GalleryShot> tutorialGalleryShots();
