/*
 * Checks where the placeholder view puts its two centred labels and which font and colour they
 * take. A test shows the view, sets texts or sizes, and reads the label frames straight
 * afterwards, so layout has to follow each change without an extra call. The line between the
 * labels lies at 40 percent of the height: the primary text ends there and the secondary one
 * starts there.
 */
#include "Views/VLPlaceholderView.h"

#include "Style/VLColorCatalog.h"
#include "QtPrinters.h"

#include <QLabel>

#include <gtest/gtest.h>

TEST(PlaceholderView, PrimaryBottomAtFortyPercentAndSecondaryRightBelow)
{
    struct Case {
        QSize size;
        int primaryBottom;
    };
    // The expected line is 0.4 times the height: 200 gives 80, 400 gives 160 and 55 gives 22.
    const Case cases[] = {{QSize(300, 200), 80}, {QSize(500, 400), 160}, {QSize(260, 55), 22}};
    VLPlaceholderView view;
    // Qt holds back resize events for hidden widgets, so the view is shown before it is resized in
    // the loop.
    view.show();
    view.setPrimaryText(QStringLiteral("No Uncommitted Changes"));
    view.setSecondaryText(QStringLiteral("Edit a file to see it here"));
    for (const Case &c : cases) {
        view.resize(c.size);
        const QRect primary = view.primaryLabel()->geometry();
        const QRect secondary = view.secondaryLabel()->geometry();
        // Uses y + height, since QRect::bottom() would be one less than the line.
        EXPECT_EQ(primary.y() + primary.height(), c.primaryBottom) << c.size.height();
        EXPECT_EQ(secondary.y(), c.primaryBottom);
        EXPECT_EQ(primary.size(), view.primaryLabel()->sizeHint());
        // One pixel of slack covers the whole-number halving of odd widths.
        EXPECT_LE(std::abs(primary.center().x() - c.size.width() / 2), 1);
        EXPECT_LE(std::abs(secondary.center().x() - c.size.width() / 2), 1);
    }
}

TEST(PlaceholderView, LongerTextReCentres)
{
    VLPlaceholderView view;
    view.resize(400, 300);
    view.show();
    view.setPrimaryText(QStringLiteral("No"));
    const int narrow = view.primaryLabel()->width();
    view.setPrimaryText(QStringLiteral("No Commits on This Branch Yet"));
    EXPECT_GT(view.primaryLabel()->width(), narrow);
    EXPECT_LE(std::abs(view.primaryLabel()->geometry().center().x() - 200), 1);
}

TEST(PlaceholderView, WithoutASecondaryLabelTheSecondaryTextIsIgnored)
{
    // Passing false creates no secondary label at all. Its setter must then cope with the missing
    // label, and its getter answers with an empty text.
    VLPlaceholderView view(false);
    view.resize(300, 200);
    view.show();
    view.setPrimaryText(QStringLiteral("Nothing Selected"));
    view.setSecondaryText(QStringLiteral("ignored"));
    EXPECT_EQ(view.secondaryLabel(), nullptr);
    EXPECT_TRUE(view.secondaryText().isEmpty());
    EXPECT_EQ(view.primaryLabel()->geometry().bottom() + 1, 80);
}

TEST(PlaceholderView, LabelsUseTheCatalogsFontsAndColour)
{
    VLPlaceholderView view;
    EXPECT_EQ(view.primaryLabel()->font().pixelSize(), 18);
    EXPECT_EQ(view.secondaryLabel()->font().pixelSize(), 12);
    EXPECT_EQ(view.primaryLabel()->palette().color(QPalette::WindowText), QColor(vl_placeholderLabelColor()));
}
