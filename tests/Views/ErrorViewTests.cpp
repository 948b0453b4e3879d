/*
 * Checks how the error view turns an Error into an icon, a description and an optional suggestion,
 * and how its height and colours follow. errorWith() builds the errors, and the cases hand them to
 * setError() and read the result back from the view's fields. Several cases set more than one
 * error on the same view, so they also cover what must be reset between errors.
 */
#include "Views/VLErrorView.h"

#include "Style/VLColorCatalog.h"
#include "QRVErrorExtensions.h"
#include "QtPrinters.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Level 0 and a null suggestion leave their keys out of the map, so they stand for an error that
// does not carry them. An empty but non-null suggestion would still be inserted.
Error errorWith(int level, const QString &suggestion = {})
{
    QVariantMap info{{ErrorLocalizedDescriptionKey, QStringLiteral("The name is already taken.")}};
    if (level != 0)
        info.insert(QRVProblemLevelErrorKey, level);
    if (!suggestion.isNull())
        info.insert(ErrorLocalizedRecoverySuggestionKey, suggestion);
    return Error(QStringLiteral("test"), 1, info);
}

}  // namespace

// Only level -1 gives the alert icon. -2 gives the stop icon, so a test for any negative level
// would be wrong.
TEST(ErrorView, IconTellsAWarningFromAnError)
{
    struct Case {
        int level;
        QString icon;
    };
    const Case cases[] = {
        {-1, QStringLiteral("<VLErrorView> alert-icon")},
        {0, QStringLiteral("<VLErrorView> stop-icon")},
        {1, QStringLiteral("<VLErrorView> stop-icon")},
        {-2, QStringLiteral("<VLErrorView> stop-icon")},
    };
    for (const Case &c : cases) {
        // A new view for each level, because a view can keep the icon of an earlier error.
        VLErrorView view;
        view.setError(errorWith(c.level));
        EXPECT_EQ(view.iconName(), c.icon) << "level " << c.level;
        EXPECT_FALSE(view.iconView()->pixmap().isNull());
    }
}

TEST(ErrorView, SuggestionMakesTheDescriptionBoldAndAddsAParagraph)
{
    struct Case {
        QString suggestion;
        bool bold;
        int spacing;
    };
    VLErrorView view;
    view.resize(300, 100);
    // Without a suggestion the spacing is the field's negative height, which cancels the room the
    // field takes: 20 high with a spacing of -20 adds nothing. It is read before the first error
    // is set.
    const int foldedHeight = -view.suggestionField()->height();
    const Case cases[] = {
        {QString(), false, foldedHeight},
        {QStringLiteral("Choose another name."), true, 8},
        {QStringLiteral("x"), false, 8},  // non-empty, but too short to make the description bold
    };
    // The view is shared, so the last row also shows that the bold font of the row before it is
    // taken back.
    for (const Case &c : cases) {
        view.setError(errorWith(1, c.suggestion));
        EXPECT_EQ(view.descriptionField()->font().bold(), c.bold) << c.suggestion.toStdString();
        EXPECT_EQ(view.suggestionSpacing(), c.spacing) << c.suggestion.toStdString();
        EXPECT_EQ(view.suggestionField()->text(), c.suggestion.isNull() ? QString() : c.suggestion);
    }
}

TEST(ErrorView, HeightFollowsTheTextsAndWrapsAtTheWidth)
{
    VLErrorView view;
    view.setError(errorWith(1));
    const int oneParagraph = view.heightForWidth(300);
    view.setError(errorWith(1, QStringLiteral("Choose another name for the repository.")));
    // The 8 is the spacing between the paragraphs; the suggestion's own lines must come on top of
    // it.
    EXPECT_GT(view.heightForWidth(300), oneParagraph + 8);
    EXPECT_GT(view.heightForWidth(120), view.heightForWidth(300)) << "narrower wraps into more lines";
}

TEST(ErrorView, NoErrorEmptiesTheTextsAndKeepsTheIcon)
{
    VLErrorView view;
    // Starts from a warning, so that a view falling back to the stop icon would be noticed.
    view.setError(errorWith(-1, QStringLiteral("Try again.")));
    view.setError(Error());
    EXPECT_TRUE(view.descriptionField()->text().isEmpty());
    EXPECT_TRUE(view.suggestionField()->text().isEmpty());
    EXPECT_EQ(view.iconName(), QStringLiteral("<VLErrorView> alert-icon"));
}

TEST(ErrorView, TextColourRecoloursBothTexts)
{
    VLErrorView view;
    EXPECT_EQ(view.textColor(), QColor(vl_errorTextColor()));
    EXPECT_EQ(view.descriptionField()->palette().color(QPalette::WindowText), QColor(vl_errorTextColor()));
    view.setTextColor(Qt::red);
    EXPECT_EQ(view.descriptionField()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(view.suggestionField()->palette().color(QPalette::WindowText), QColor(Qt::red));
}
