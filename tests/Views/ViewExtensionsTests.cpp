/*
 * Tests the free functions that extend Qt widgets: finding enclosing views, scrolling, titles,
 * check box states, text colours, row lookup, text binding and the clone panel. Most act on a
 * widget and read the result back through Qt or a matching getter. The panel and text field tests
 * go through signals, where SignalRecorder collects the values and completions. The clone panel
 * also depends on the shared user defaults, so its test has to put back what it changes.
 */
#include "Views/VLViewExtensions.h"
#include "QtPrinters.h"
#include "SavedState/VLUserDefaults.h"
#include "SignalRecorder.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(ViewExtensions, EnclosingViewIsNeverTheViewItself)
{
    QFrame outer;
    QFrame inner(&outer);
    QWidget leaf(&inner);
    // The search starts at the parent. That is why inner, a QFrame itself, finds outer, and outer
    // finds nothing.
    EXPECT_EQ(vl_enclosingViewOfClass<QFrame>(&leaf), &inner);
    EXPECT_EQ(vl_enclosingViewOfClass<QFrame>(&inner), &outer);
    EXPECT_EQ(vl_enclosingViewOfClass<QFrame>(&outer), nullptr);
}

TEST(ViewExtensions, ScrollsJustEnoughToShowARectangle)
{
    QScrollArea area;
    auto *content = new QWidget;
    content->setFixedSize(200, 1000);
    area.setWidget(content);
    area.resize(220, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // Read from the viewport rather than assumed to be 200, because scroll bars and frame take up
    // space that depends on the style.
    const int visibleHeight = area.viewport()->height();

    EXPECT_FALSE(vl_scrollRectToJustVisible(content, QRect(0, 10, 50, 20))) << "already visible";
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);

    EXPECT_TRUE(vl_scrollRectToJustVisible(content, QRect(0, 300, 50, 40)));
    // The rectangle ends at 300 + 40 = 340, so scrolling stops once 340 is the lower edge of the
    // visible part.
    EXPECT_EQ(area.verticalScrollBar()->value(), 340 - visibleHeight) << "the bottom edges meet";

    // This rectangle lies above the visible part, so its top, 20, becomes the scroll position.
    EXPECT_TRUE(vl_scrollRectToJustVisible(content, QRect(0, 20, 50, 10)));
    EXPECT_EQ(area.verticalScrollBar()->value(), 20) << "the top edges meet";
}

TEST(ViewExtensions, ShowsEllipsisKeepsExactlyOne)
{
    struct Case {
        QString title;
        bool shows;
        QString result;
    };
    const QString e(QChar(0x2026));
    // Turning the ellipsis on twice must not double it, and turning it off removes every one, at
    // the front as well as at the end.
    const Case cases[] = {
        {QStringLiteral("Rename"), true, QStringLiteral("Rename") + e},
        {QStringLiteral("Rename") + e, true, QStringLiteral("Rename") + e},
        {e + QStringLiteral("Rename") + e + e, false, QStringLiteral("Rename")},
        {QStringLiteral("Rename"), false, QStringLiteral("Rename")},
    };
    for (const Case &c : cases) {
        QAction item(c.title);
        vl_setShowsEllipsis(&item, c.shows);
        EXPECT_EQ(item.text(), c.result) << c.title.toStdString();
        EXPECT_EQ(vl_showsEllipsis(&item), c.shows);
    }
}

TEST(ViewExtensions, CheckBoxStateLeavesMixedAgain)
{
    QCheckBox box;
    // States are numbers: -1 is mixed, 0 off and 1 on. Tristate is switched on for mixed and off
    // again for a plain state, so the click below goes from 1 to 0.
    vl_setState(&box, -1);
    EXPECT_EQ(vl_state(&box), -1);
    EXPECT_TRUE(box.isTristate());
    vl_setState(&box, 1);
    EXPECT_EQ(vl_state(&box), 1);
    EXPECT_FALSE(box.isTristate()) << "a click no longer cycles through mixed";
    box.click();
    EXPECT_EQ(vl_state(&box), 0);
}

TEST(ViewExtensions, ButtonTextColour)
{
    QPushButton button(QStringLiteral("Sync"));
    vl_setButtonTextColor(&button, QColor(Qt::red));
    EXPECT_EQ(vl_buttonTextColor(&button), QColor(Qt::red));
    // No colour means going back to the default, which reads as black.
    vl_setButtonTextColor(&button, std::nullopt);
    EXPECT_EQ(vl_buttonTextColor(&button), QColor(Qt::black));
}

TEST(ViewExtensions, RowForItemCountsVisibleRows)
{
    QStandardItemModel model;
    auto item = [](const QString &name) {
        auto *result = new QStandardItem(name);
        result->setData(name, Qt::UserRole);
        return result;
    };
    QStandardItem *group = item(QStringLiteral("group"));
    group->appendRow(item(QStringLiteral("child")));
    model.appendRow(group);
    model.appendRow(item(QStringLiteral("last")));
    QTreeView outline;
    outline.setModel(&model);

    EXPECT_EQ(vl_rowForItem(&outline, QStringLiteral("last")), 1);
    // Children of a collapsed group have no row. Expanding puts child at row 1 and pushes last
    // from 1 to 2.
    EXPECT_EQ(vl_rowForItem(&outline, QStringLiteral("child")), -1) << "collapsed";
    outline.expandAll();
    EXPECT_EQ(vl_rowForItem(&outline, QStringLiteral("child")), 1);
    EXPECT_EQ(vl_rowForItem(&outline, QStringLiteral("last")), 2);
    EXPECT_EQ(vl_rowForItem(&outline, QVariant()), -1);
}

TEST(ViewExtensions, TextFieldChannelRunsBothWays)
{
    QLineEdit field;
    rx::Property<QString> path(QStringLiteral("~/Code"));
    vl_bindAttributedString(&field, path);
    EXPECT_EQ(field.text(), QStringLiteral("~/Code"));
    // The keys go in at the end of the bound text, so the property receives the whole new string
    // and not just the typed part.
    QTest::keyClicks(&field, QStringLiteral("/x"));
    EXPECT_EQ(path.get(), QStringLiteral("~/Code/x"));

    SignalRecorder<QString> recorder;
    recorder.subscribeTo(vl_attributedStringSignal(&field));
    field.setText(QStringLiteral("y"));
    // The signal sends the current text on subscription and then each change, including one made
    // by setText instead of typing.
    EXPECT_EQ(recorder.values, (std::vector<QString>{QStringLiteral("~/Code/x"), QStringLiteral("y")}));
}

TEST(ClonePanel, StartsInTheDefaultLocalPathOrHome)
{
    TempDir folder;
    auto defaults = VLUserDefaults::sharedDefaults();
    // The defaults are shared by the whole process, so the old value is kept and restored at the
    // end. The checks in between are EXPECTs, which carry on after a failure and let the restore
    // run.
    const QString saved = defaults->defaultLocalPath();

    defaults->defaultLocalPathProperty().set(folder.path());
    std::unique_ptr<QFileDialog> panel(vl_clonePanel());
    // Canonical paths resolve symbolic links, so a temporary folder reached through a link still
    // compares equal.
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Clone"));
    EXPECT_EQ(panel->labelText(QFileDialog::FileName), QStringLiteral("Clone As: "));
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);

    defaults->defaultLocalPathProperty().set(QStringLiteral("~/no such folder anywhere"));
    panel.reset(vl_clonePanel());
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir::home().canonicalPath());
    defaults->defaultLocalPathProperty().set(saved);
}

TEST(ClonePanel, CancelCompletesWithoutAValueAndConfirmSendsThePanel)
{
    QWidget window;
    window.show();
    // Opening the sheet makes the window the panel's parent, so the window deletes it. QPointer
    // does not own the panel and turns null when it goes.
    QPointer<QFileDialog> panel(vl_clonePanel());

    SignalRecorder<QFileDialog *> cancelled;
    // Subscribing is what opens the panel; it may take a few events to show, hence the wait.
    cancelled.subscribeTo(vl_beginSheetModalForWindow(panel, &window));
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    EXPECT_EQ(panel->parentWidget(), &window);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    panel->reject();
    // Cancelling is a normal completion with no value, which is how a subscriber tells it from a
    // confirmed panel.
    EXPECT_TRUE(cancelled.values.empty());
    EXPECT_EQ(cancelled.completions, 1);

    SignalRecorder<QFileDialog *> confirmed;
    confirmed.subscribeTo(vl_beginSheetModalForWindow(panel, &window));
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    // done is public in QDialog but protected in QFileDialog, so the call goes through the base
    // class. It still reaches the override, and it skips the check of the chosen file name that
    // accept would make.
    static_cast<QDialog *>(panel.data())->done(QDialog::Accepted);
    EXPECT_EQ(confirmed.values, std::vector<QFileDialog *>{panel.data()});
    EXPECT_EQ(confirmed.completions, 1);

    rx::Disposable open = vl_beginSheetModalForWindow(panel, &window).subscribe();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    // Disposing while the panel is open closes it with the result Rejected, as if the user had
    // cancelled.
    open.dispose();
    EXPECT_FALSE(panel->isVisible()) << "disposing cancels the open panel";
    EXPECT_EQ(panel->result(), QDialog::Rejected);
}
