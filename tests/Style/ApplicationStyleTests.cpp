#include "Style/VLApplicationStyle.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace {

// A desktop theme that puts stock icons on dialog buttons (a floppy disk on Save, a cross on
// Cancel), as several do.
class StockIconsStyle : public QProxyStyle {
public:
    StockIconsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Whether a Save/Cancel box made under the application's present style shows icons.
bool dialogButtonsHaveIcons()
{
    QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    return !box.button(QDialogButtonBox::Save)->icon().isNull()
        || !box.button(QDialogButtonBox::Cancel)->icon().isNull();
}

}  // namespace

TEST(ApplicationStyle, DialogButtonsCarryNoStockIconsWhateverTheDesktopTheme)
{
    QApplication::setStyle(new StockIconsStyle);
    ASSERT_TRUE(dialogButtonsHaveIcons()) << "the theme of this test does put icons on dialog buttons";

    QApplication::setStyle(new VLApplicationStyle(new StockIconsStyle));
    EXPECT_FALSE(dialogButtonsHaveIcons());

    vl_installApplicationStyle();
    EXPECT_FALSE(dialogButtonsHaveIcons());
    const auto *installed = qobject_cast<QProxyStyle *>(QApplication::style());
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->baseStyle()->name(), QStringLiteral("fusion")) << "the program looks the same everywhere";
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}
