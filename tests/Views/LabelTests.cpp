/*
 * Checks that a label keeps its style while its text changes, and how it obtains a picture of the
 * view behind it. A label is given its geometry and then a background view, and from these it
 * takes the piece of that view lying under its own frame. Pictures of named views go through
 * VLLabel::cachedBackgroundViews(), which labels share, so the tests count real draws with a draw
 * block to tell a cache hit from a fresh rendering.
 */
#include "Views/VLBackgroundImageCache.h"
#include "Views/VLLabel.h"
#include "Views/VLStyledView.h"

#include "QtPrinters.h"

#include <QPainter>

#include <gtest/gtest.h>

TEST(Label, KeepsItsStyleAcrossTexts)
{
    VLLabel label;
    EXPECT_EQ(label.text(), QStringLiteral(" ")) << "an empty label holds a space";

    label.setText(QStringLiteral("Fetch origin"));
    // Changes a copy of the current font, so that family and size stay and only the weight
    // differs.
    QFont bold = label.labelFont();
    bold.setBold(true);
    label.setLabelFont(bold);
    label.setTextColor(Qt::darkBlue);
    label.setTextShadow(vl_etchedTextShadow());
    label.setTextAlignment(Qt::AlignRight);
    label.setText(QStringLiteral("Push origin"));
    EXPECT_EQ(label.text(), QStringLiteral("Push origin"));
    EXPECT_TRUE(label.labelFont().bold());
    EXPECT_EQ(label.textColor(), QColor(Qt::darkBlue));
    EXPECT_EQ(label.textShadow(), vl_etchedTextShadow());
    EXPECT_EQ(label.textAlignment(), Qt::AlignRight);

    // A null string is not treated as a request for an empty label: the previous text stays, and
    // the space seen at the start does not come back.
    label.setText(QString());
    EXPECT_EQ(label.text(), QStringLiteral("Push origin")) << "a null text keeps the old one";
    label.setTextColor(QColor());
    EXPECT_EQ(label.textColor(), QColor(Qt::black));
    label.setTextShadow(std::nullopt);
    EXPECT_FALSE(label.textShadow());
}

namespace {

// A named styled bar that counts how often it is drawn, with labels over it.
struct Bar {
    VLStyledView view;
    int renders = 0;
    Bar()
    {
        view.resize(120, 30);
        view.setCacheName(QStringLiteral("label-bar"));
        view.setGradient({{0, Qt::white}, {1, Qt::darkGray}});
        // The block captures this, so a Bar has to stay where it was built. Copying or moving it
        // would leave the block counting into the old object.
        view.setDrawRectBlock([this](VLStyledView *, QPainter &, const QRectF &) { ++renders; });
    }
};

}  // namespace

TEST(Label, LabelsOverOneNamedViewShareOnePicture)
{
    // The cache outlives a single test. An entry left under the same name would make the first
    // label find a picture, and the count below would be 0 instead of 1.
    VLLabel::cachedBackgroundViews().clear();
    Bar bar;
    auto *left = new VLLabel(QStringLiteral("Left"), &bar.view);
    auto *right = new VLLabel(QStringLiteral("Right"), &bar.view);
    // The frames are set before the background view because a label's position decides which piece
    // it cuts out.
    left->setGeometry(4, 5, 50, 20);
    right->setGeometry(64, 5, 50, 20);
    left->setBackgroundView(&bar.view);
    right->setBackgroundView(&bar.view);
    // The first label causes the one draw, and the second finds the result under the bar's name.
    EXPECT_EQ(bar.renders, 1);
    ASSERT_FALSE(left->backgroundPicture().isNull());
    // Each label shows the piece of the bar under it.
    const QImage whole = bar.view.grab().toImage();
    // A label pixel plus the label's origin gives the bar pixel: (10, 2) + (4, 5) = (14, 7), and
    // for the right label (10, 15) + (64, 5) = (74, 20).
    EXPECT_EQ(left->backgroundPicture().toImage().pixelColor(10, 2), whole.pixelColor(14, 7));
    EXPECT_EQ(right->backgroundPicture().toImage().pixelColor(10, 15), whole.pixelColor(74, 20));

    bar.view.resize(160, 30);
    // Resetting here leaves out draws made by the grab and the resize, so that only the two
    // updates are counted.
    bar.renders = 0;
    left->updateCachedBackgroundView();
    right->updateCachedBackgroundView();
    EXPECT_EQ(bar.renders, 1) << "the new size is drawn once";
    EXPECT_EQ(VLLabel::cachedBackgroundViews().count(), 1) << "and replaces the old entry";
}

TEST(Label, AnEmptyBackgroundViewLeavesThePictureAlone)
{
    Bar bar;
    VLLabel label(QStringLiteral("Title"), &bar.view);
    label.setGeometry(0, 0, 40, 20);
    bar.view.setCacheName(QString());
    label.setBackgroundView(&bar.view);
    const QImage before = label.backgroundPicture().toImage();
    ASSERT_FALSE(before.isNull());
    // With a width of 0 there is nothing to draw. The update then keeps the earlier picture
    // instead of replacing it with a null one.
    bar.view.resize(0, 30);
    label.updateCachedBackgroundView();
    EXPECT_EQ(label.backgroundPicture().toImage(), before);
}

TEST(Label, APictureWithSubviewsLeavesOutTheLabelsOwnText)
{
    QWidget background;
    background.resize(100, 40);
    background.setAutoFillBackground(true);
    QPalette colours = background.palette();
    colours.setColor(QPalette::Window, Qt::white);
    background.setPalette(colours);
    auto *badge = new QWidget(&background);
    badge->setAutoFillBackground(true);
    colours.setColor(QPalette::Window, Qt::red);
    badge->setPalette(colours);
    // The badge covers rows 0 to 9 while the label covers all 40. A picture with subviews must
    // therefore hold the badge at row 5 and still omit the label that lies over it.
    badge->setGeometry(0, 0, 100, 10);
    auto *label = new VLLabel(QStringLiteral("WWWWWWWW"), &background);
    label->setTextColor(Qt::black);
    label->setGeometry(0, 0, 100, 40);
    label->setBackgroundView(&background);
    label->setIncludeSubviewsFromBackgroundView(true);

    const QImage picture = label->backgroundPicture().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelColor(50, 5), QColor(Qt::red)) << "the other child is in the picture";
    // The scan starts at row 12, a little below the badge, and looks at each pixel because a
    // single dark one would reveal the label's text.
    for (int y = 12; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ASSERT_EQ(picture.pixelColor(x, y), QColor(Qt::white)) << "no text at " << x << "," << y;
    // Taking the picture must leave no trace on the label: its text and frame are as they were
    // before.
    EXPECT_EQ(label->text(), QStringLiteral("WWWWWWWW"));
    EXPECT_EQ(label->geometry(), QRect(0, 0, 100, 40));
}
