/*
 * Draws diffstat boxes into a small transparent image and reads single pixels back, so the colours
 * are checked without a window or a stored picture. One helper draws and samples, and it also
 * checks that the gaps and the row beneath stay transparent. The test feeds it a counted, a
 * conflicted and a null model, then checks the intrinsic sizes.
 */
#include "Commits/VLGraphicalDiffstatViewModel.h"
#include "Diff/VLGraphicalDiffstatPainting.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

// The colour of the centre of each box and of each gap, drawn at (1, 1).
std::vector<QColor> drawnBoxes(const VLGraphicalDiffstatViewModel *model, const VLGraphicalDiffstatColors &colors,
                               int boxes)
{
    // Each box takes a step of 5 pixels and the margin is one pixel all round: five boxes need 27
    // by 6.
    QImage image(2 + 5 * boxes, 6, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        vl_drawGraphicalDiffstat(painter, QPointF(1, 1), model, colors);
    }
    std::vector<QColor> found;
    for (int box = 0; box < boxes; ++box) {
        found.push_back(image.pixelColor(1 + 5 * box + 2, 3));
        EXPECT_EQ(image.pixelColor(1 + 5 * box + 4, 3).alpha(), 0) << "the gap after box " << box;
        EXPECT_EQ(image.pixelColor(1 + 5 * box + 2, 5).alpha(), 0) << "below box " << box;
    }
    return found;
}

TEST(VLGraphicalDiffstatPainting, BoxesTakeTheirColoursInOrder)
{
    const VLGraphicalDiffstatColors colors{Qt::green, Qt::red, Qt::gray, Qt::yellow};
    // 4 and 4 exceed five boxes, so they scale to 2 and 2 and the fifth box stays neutral.
    const VLGraphicalDiffstatViewModel fourAndFour(4, 4, 5);
    EXPECT_EQ(drawnBoxes(&fourAndFour, colors, 5),
              (std::vector<QColor>{Qt::green, Qt::green, Qt::red, Qt::red, Qt::gray}));
    const auto conflict = VLGraphicalDiffstatViewModel::conflict(5);
    EXPECT_EQ(drawnBoxes(conflict.get(), colors, 5), std::vector<QColor>(5, QColor(Qt::yellow)));
    for (const QColor &color : drawnBoxes(nullptr, colors, 5))
        EXPECT_EQ(color.alpha(), 0);

    EXPECT_EQ(vl_graphicalDiffstatIntrinsicSize(&fourAndFour), QSizeF(25, 4));
    EXPECT_EQ(vl_graphicalDiffstatIntrinsicSize(nullptr), QSizeF(0, 4));
}

}  // namespace
