/*
 * Checks how counts of added and deleted lines become a fixed number of boxes and a sentence, and
 * how those boxes are painted. The model tests compare box counts and text for a table of counts
 * and for the conflict state. The painting test draws such models into a transparent image and
 * samples pixels, so a wrong split or order shows up as a wrong colour.
 */
#include "Diff/VLGraphicalDiffstatPainting.h"
#include "Diff/VLGraphicalDiffstatViewModel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

TEST(VLGraphicalDiffstatViewModel, BoxesAndSentences)
{
    struct Case {
        quint64 additions, deletions;
        quint64 addBoxes, deleteBoxes;
        const char *summary;
    };
    // With more than 5 changes in total, the expected boxes are the shares of five rounded down: 3
    // of 6 gives 2.5, so 2 on each side, and 1 of 101 gives 0.
    const Case cases[] = {
        {0, 0, 0, 0, ""},
        {1, 0, 1, 0, "1 addition"},
        {0, 2, 0, 2, "2 deletions"},
        {3, 1, 3, 1, "3 additions and 1 deletion"},
        {5, 0, 5, 0, "5 additions"},  // 5 is not more than 5: no scaling
        {3, 3, 2, 2, "3 additions and 3 deletions"},
        {4, 4, 2, 2, "4 additions and 4 deletions"},
        {1, 100, 0, 4, "1 addition and 100 deletions"},
        {1000000, 1, 4, 0, "1000000 additions and 1 deletion"},
    };
    for (const Case &c : cases) {
        const VLGraphicalDiffstatViewModel model(c.additions, c.deletions, 5);
        EXPECT_EQ(model.columnCount(), 5u);
        EXPECT_EQ(model.addColumnCount(), c.addBoxes) << c.additions << "/" << c.deletions;
        EXPECT_EQ(model.deleteColumnCount(), c.deleteBoxes) << c.additions << "/" << c.deletions;
        EXPECT_EQ(model.naturalLanguageSummary(), QString::fromLatin1(c.summary));
        EXPECT_FALSE(model.isConflict());
    }
}

TEST(VLGraphicalDiffstatViewModel, AConflictFillsEveryBox)
{
    // The conflict is a flag of its own. Both counts stay 0, so code that reads only the counts
    // would see five neutral boxes.
    const auto conflict = VLGraphicalDiffstatViewModel::conflict(5);
    EXPECT_TRUE(conflict->isConflict());
    EXPECT_EQ(conflict->columnCount(), 5u);
    EXPECT_EQ(conflict->addColumnCount(), 0u);
    EXPECT_EQ(conflict->deleteColumnCount(), 0u);
    EXPECT_EQ(conflict->naturalLanguageSummary(), QStringLiteral("Conflicted"));
}

// The colour of the centre of each box and of each gap, drawn at (1, 1).
std::vector<QColor> drawnBoxes(const VLGraphicalDiffstatViewModel *model, const VLGraphicalDiffstatColors &colors, int boxes)
{
    QImage image(2 + 5 * boxes, 6, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter is destroyed at the end of this block, so drawing has ended before the
        // pixels are read.
        QPainter painter(&image);
        vl_drawGraphicalDiffstat(painter, QPointF(1, 1), model, colors);
    }
    std::vector<QColor> found;
    // Box 1 starts at x = 6, so its centre is read at x = 8 and the gap after it at x = 10. Row 5
    // is the first one under boxes that are 4 high and start at y = 1.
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
