/*
 * Drives the changes pane with mouse clicks, key presses and context menu actions, then checks the
 * models, the widgets and the git repository behind them. The tests that need files follow one
 * order: change files through the fixture, build the model, wait for the expected files, then open
 * a PaneWindow on that model. Loading, git work and model updates finish later than the input that
 * starts them, so outcomes are polled with waitUntil, and an ASSERT stops a test whose next steps
 * rely on such an outcome. The last test stands apart and gives the most recent commit's view a
 * commit made in memory, to check its layout.
 */
#include "ChangesModelTestSupport.h"
#include "GutterClicks.h"

#include "Extensions/VLNumberFormatterExtensions.h"
#include "Changes/VLChangedFileItemDelegate.h"
#include "Changes/VLChangedFileListViewController.h"
#include "Changes/VLChangedFileTableModel.h"
#include "Changes/VLChangesetViewController.h"
#include "Changes/VLChangesViewController.h"
#include "Changes/VLCommitMessageViewController.h"
#include "Changes/VLMostRecentCommitViewController.h"
#include "Commits/VLComparisonGraphCommit.h"
#include "Diff/VLGraphicalDiffstatPainting.h"
#include "Diff/VLTextDiffGutterView.h"
#include "Diff/VLTextDiffView.h"
#include "Diff/VLTextDiffViewTextView.h"
#include "Style/VLColorCatalog.h"
#include "Views/VLTextView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The changes pane inside the changeset split view, in a window of its own, as the open repository
// shows it.
struct PaneWindow {
    // The changeset controller gets its signal from the model through a static function, so it is
    // built without the pane and receives the pane afterwards through setSourceViewController.
    explicit PaneWindow(const VLChangesViewModelPtr &model)
        : pane(std::make_shared<VLChangesViewController>(model)),
          changeset(
              std::make_unique<VLChangesetViewController>(VLChangesViewController::selectedListItemsSignal(model)))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(changeset->view());
        changeset->setSourceViewController(pane);
        window.resize(1100, 760);
        window.show();
        // No parent controller forwards the appearance callbacks here, so the window calls them
        // itself, "will" before "did", once the widgets are in place and shown.
        changeset->viewWillAppear(false);
        changeset->viewDidAppear(false);
    }
    ~PaneWindow()
    {
        // The destructor body runs before any member is destroyed, so the controllers get their
        // closing callbacks while the pane, the changeset and the window all still exist.
        changeset->viewWillDisappear(false);
        changeset->viewDidDisappear(false);
    }
    QTableView *table() { return pane->fileListViewController()->tableView(); }
    // Gives the position of the key in the model's sorted list, which the tests use as the table
    // row. A key that is not listed gives -1, so a caller that needs a real row has to check for
    // it.
    int rowOf(const QString &key) const
    {
        return int(pane->changesViewModel()->sortedChangedFileKeys().get().indexOf(key));
    }
    void clickRow(int row)
    {
        // The click lands in the middle of the name cell, away from the check box column, so it
        // selects the row without changing whether the file is included. visualRect gives viewport
        // coordinates, which is why the viewport receives the click and not the table.
        const QRect cell = table()->visualRect(table()->model()->index(row, VLChangedFileTableModel::NameColumn));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Searches the widget tree anew on each call and gives null while no text diff is there, so
    // callers test the pointer before they use it.
    VLTextDiffView *shownTextDiff() { return changeset->view()->findChild<VLTextDiffView *>(); }

    // Members are destroyed in reverse order of declaration: the changeset first, then this
    // reference to the pane, and the window last. Moving the window below the controllers would
    // destroy it, with the child widgets it holds, before them.
    QWidget window;
    std::shared_ptr<VLChangesViewController> pane;
    std::unique_ptr<VLChangesetViewController> changeset;
};

class ChangesPaneTest : public ChangesModelTest {};

// Follows a partial commit from end to end. Three lines are added to a committed file, two of them
// are picked in the gutter, and the result is checked in the new commit, in the remaining diff and
// in the file on disk.
TEST_F(ChangesPaneTest, TwoLinesPickedInTheGutterAreCommittedAndTheRestStays)
{
    fixture.commit(QStringLiteral("Notes"), {{QStringLiteral("notes.txt"), "one\ntwo\nthree\nfour\nfive\nsix\n"}});
    // The three new lines are kept apart by unchanged ones, and nothing is removed or edited. The
    // diff therefore has exactly three changed lines, which is the count expected from the gutter
    // when the file is included whole.
    fixture.writeFile(QStringLiteral("notes.txt"), "one\nTWO-A\ntwo\nthree\nTHREE-B\nfour\nfive\nFIVE-C\nsix\n");
    makeModel();
    ASSERT_TRUE(waitForKeys({key(QStringLiteral("notes.txt"))}));
    PaneWindow shown(model);

    shown.clickRow(0);
    // The diff loads after the click, so the view may not exist yet; the pointer is tested before
    // its gutter is asked.
    ASSERT_TRUE(waitUntil([&] { return shown.shownTextDiff() && shown.shownTextDiff()->gutterView()->isSelectable(); }))
        << "the file's diff did not show with a selectable gutter";
    VLTextDiffView *diffView = shown.shownTextDiff();
    // The gutter clicks below need real positions on screen, so the test waits until the layout
    // has given the diff a usable height.
    ASSERT_TRUE(waitUntil([&] { return diffView->isVisible() && diffView->height() > 100; }));
    // A file is included whole at first: every changed line shows picked. Its box excludes it.
    EXPECT_EQ(diffView->gutterView()->selectedLines().size(), 3u);
    const QRect box =
        shown.table()->visualRect(shown.table()->model()->index(0, VLChangedFileTableModel::CheckBoxColumn));
    QTest::mouseClick(shown.table()->viewport(), Qt::LeftButton, {}, box.center());
    // Both the model and the gutter must have reached the empty state. The picks that follow then
    // start from nothing, and a count of two can come only from them.
    ASSERT_TRUE(waitUntil([&] {
        return stateOf(key(QStringLiteral("notes.txt"))) == VLSelectionStateNone
            && diffView->gutterView()->selectedLines().empty();
    })) << "the check box did not exclude the file";
    // The helper reports success with an empty string, so a failure prints whatever it returned
    // instead.
    EXPECT_EQ(clickGutterBesideLines(diffView, {QStringLiteral("TWO-A"), QStringLiteral("FIVE-C")}), QString())
        << "a picked line is not shown";
    // The selected lines may hold no value while the file is wholly in or out, so they are tested
    // before their size is read. The state must be "some" because two of three lines are picked.
    ASSERT_TRUE(waitUntil([&] {
        const auto lines = file(key(QStringLiteral("notes.txt")))->selectedLines().get();
        return stateOf(key(QStringLiteral("notes.txt"))) == VLSelectionStateSome && lines && lines->size() == 2;
    })) << "the two picks did not reach the changes model";
    EXPECT_EQ(diffView->gutterView()->selectedLines().size(), 2u);

    QTest::keyClicks(shown.pane->commitSummaryField(), QStringLiteral("Add two lines"));
    QPushButton *commit = shown.pane->commitMessageViewController()->commitButton();
    // A click on a disabled button does nothing, so the test waits until the typed summary has
    // enabled it.
    ASSERT_TRUE(waitUntil([&] { return commit->isEnabled(); }));
    QTest::mouseClick(commit, Qt::LeftButton);
    // The fixture made one commit above, so a count of 2 means that exactly one more was added.
    ASSERT_TRUE(waitUntil(
        [&] {
            return git({QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")}).trimmed()
                == QLatin1String("2");
        },
        30))
        << "no commit was made";

    // The empty format drops the commit's header and message, which leaves only the patch to read.
    const QString committed = git({QStringLiteral("show"), QStringLiteral("--format="), QStringLiteral("HEAD")});
    QStringList added;
    // Added lines start with "+", but so does the "+++" line that names the file in a patch, so
    // that one is left out. The comparison below also fixes the order: TWO-A comes before FIVE-C,
    // as in the file.
    for (const QString &line : committed.split(u'\n'))
        if (line.startsWith(u'+') && !line.startsWith(QLatin1String("+++")))
            added << line;
    EXPECT_EQ(added, (QStringList{QStringLiteral("+TWO-A"), QStringLiteral("+FIVE-C")})) << committed.toStdString();
    EXPECT_EQ(git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}).trimmed(),
              QStringLiteral("Add two lines"));
    // A plain git diff compares the working tree with the index. THREE-B must still appear there,
    // and the two committed lines must not, which shows that the index was left in step with the
    // commit.
    const QString remaining = git({QStringLiteral("diff")});
    EXPECT_TRUE(remaining.contains(QLatin1String("+THREE-B"))) << remaining.toStdString();
    EXPECT_FALSE(remaining.contains(QLatin1String("+TWO-A"))) << remaining.toStdString();
    EXPECT_FALSE(remaining.contains(QLatin1String("+FIVE-C"))) << remaining.toStdString();
    // Committing some of the lines must not rewrite the working file: all three additions are
    // still on disk.
    EXPECT_EQ(fixture.readFile(QStringLiteral("notes.txt")),
              "one\nTWO-A\ntwo\nthree\nTHREE-B\nfour\nfive\nFIVE-C\nsix\n");
}

TEST_F(ChangesPaneTest, ReturnInTheSummaryMovesOnAndTabLeavesTheDescription)
{
    makeModel();
    PaneWindow shown(model);
    VLCommitMessageViewController &composer = *shown.pane->commitMessageViewController();
    QLineEdit *summary = composer.commitSummaryField();
    // A widget reports focus only while its window is active, so the hasFocus checks below would
    // fail in a window that was merely shown.
    shown.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    summary->setFocus();
    QTest::keyClicks(summary, QStringLiteral("Summary"));
    QTest::keyClick(summary, Qt::Key_Return);
    EXPECT_EQ(model->commitMessageViewModel()->commitSummary().get(), QStringLiteral("Summary"))
        << "Return inserts nothing";
    EXPECT_TRUE(composer.commitDescriptionField()->hasFocus()) << "Return moves on to the description";
    QTest::keyClick(composer.commitDescriptionField(), Qt::Key_Return);
    // Exactly one line break is expected. A second one would mean that the Return pressed in the
    // summary had also reached the description.
    EXPECT_EQ(model->commitMessageViewModel()->commitDescription().get(), QStringLiteral("\n"))
        << "Return starts a line there";
    QTest::keyClick(composer.commitDescriptionField(), Qt::Key_Tab);
    EXPECT_FALSE(composer.commitDescriptionField()->hasFocus()) << "Tab moves the focus";
    EXPECT_EQ(model->commitMessageViewModel()->commitDescription().get(), QStringLiteral("\n")) << "no tab is inserted";
}

TEST_F(ChangesPaneTest, TheCommitButtonNamesTheBranchOrJustCommits)
{
    // Without a branch name the title is the bare verb. The static function is checked first, as
    // it needs neither model nor window.
    EXPECT_EQ(VLCommitMessageViewController::commitButtonTitle(QString()), QStringLiteral("Commit"));
    makeModel();
    PaneWindow shown(model);
    QPushButton *button = shown.pane->commitMessageViewController()->commitButton();
    EXPECT_TRUE(waitUntil([&] { return button->text() == QLatin1String("Commit to main"); }))
        << button->text().toStdString();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Commit to main"));
    // A null name stands for having no branch to show. Sending it while the pane is open checks
    // that the title and the tool tip follow a later change and not just the first value.
    branchName.sendNext(QString());
    EXPECT_TRUE(waitUntil([&] { return button->text() == QLatin1String("Commit"); })) << button->text().toStdString();
    EXPECT_EQ(button->toolTip(), QString());
}

TEST_F(ChangesPaneTest, TheHeaderCountsTheChangesAndTheBoxSelectsAll)
{
    struct Case {
        qsizetype count;
        QString text;
    };
    // Covers zero, the singular and a number large enough for digit grouping. The expected text
    // for 1234 uses the shared formatter, so the test does not depend on the separator of the
    // current locale.
    for (const Case &c : {Case{0, QStringLiteral("0 Changes")}, Case{1, QStringLiteral("1 Change")},
                          Case{1234, vl_sharedDecimalFormatter().toString(1234) + QStringLiteral(" Changes")}}) {
        EXPECT_EQ(VLChangesViewController::changedFilesText(c.count), c.text);
    }
    fixture.commit(QStringLiteral("Files"), {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("b.txt"), "b\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "A\n");
    fixture.writeFile(QStringLiteral("b.txt"), "B\n");
    makeModel();
    ASSERT_TRUE(waitForKeys({key(QStringLiteral("a.txt")), key(QStringLiteral("b.txt"))}));
    PaneWindow shown(model);
    EXPECT_TRUE(waitUntil([&] { return shown.pane->changedFilesLabel()->text() == QLatin1String("2 Changes"); }));
    QCheckBox *box = shown.pane->selectAllCheckbox();
    EXPECT_EQ(box->checkState(), Qt::Checked);
    // Leaving out a.txt while b.txt stays included makes the overall state mixed. From there the
    // two clicks must lead to all files and then to none, and each result is read from the model,
    // not from the box.
    model->setSelected(false, file(key(QStringLiteral("a.txt"))));
    EXPECT_TRUE(waitUntil([&] { return box->checkState() == Qt::PartiallyChecked; }));
    box->click();
    EXPECT_TRUE(waitUntil([&] { return selectionState() == VLSelectionStateAll; })) << "a mixed box selects every file";
    box->click();
    EXPECT_TRUE(waitUntil([&] { return selectionState() == VLSelectionStateNone; }))
        << "an on box deselects every file";
}

// Compares red, green and blue one by one with a tolerance of 3, so that small rounding
// differences in painted pixels pass: 200 matches 203 but not 204. Alpha is ignored.
bool similarColours(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
        && std::abs(a.blue() - b.blue()) <= 3;
}

// Turns a colour into its "#rrggbb" text, as a failure message can print a std::string but not a
// QColor.
std::string describe(const QColor &colour)
{
    return colour.name().toStdString();
}

TEST_F(ChangesPaneTest, EachFileShowsItsStatusAndItsDiffstat)
{
    // A merge that left config.ini in conflict, and then every other kind of change.
    fixture.commit(QStringLiteral("Files"),
                   {{QStringLiteral("config.ini"), "name=parser\nlevel=1\n"},
                    {QStringLiteral("modified.txt"), "one\ntwo\n"},
                    {QStringLiteral("deleted.txt"), "gone\n"},
                    {QStringLiteral("old-name.txt"), "a file long enough that git sees it renamed\nline two\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("other")});
    fixture.commit(QStringLiteral("Level two"), {{QStringLiteral("config.ini"), "name=parser\nlevel=2\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    fixture.commit(QStringLiteral("Level three"), {{QStringLiteral("config.ini"), "name=parser\nlevel=3\n"}});
    // Both branches changed the same line, from level=1 to level=2 and to level=3, so git cannot
    // merge it and exits with an error. That is expected here, and this is the one git call in the
    // test that passes true.
    fixture.git({QStringLiteral("merge"), QStringLiteral("other")}, true);
    fixture.writeFile(QStringLiteral("modified.txt"), "one\n2\n");
    // The deletion is made only in the working tree, while the rename below goes through git and
    // is staged, so the list has to combine both kinds of change.
    QFile::remove(fixture.filePath(QStringLiteral("deleted.txt")));
    fixture.git({QStringLiteral("mv"), QStringLiteral("old-name.txt"), QStringLiteral("new-name.txt")});
    fixture.writeFile(QStringLiteral("new.txt"), "new\n");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. That byte also makes git treat the file as binary.
    fixture.writeFile(QStringLiteral("icon.bin"), QByteArray("\x00\x01\x02\x03", 4));
    makeModel();
    // Six files are expected: the conflict, the modified, the deleted and the renamed one, and two
    // new ones. The rename counts once, under a key made of its old and new paths.
    ASSERT_TRUE(waitUntil([&] { return model->sortedChangedFileKeys().get().size() == 6; }, 20));
    PaneWindow shown(model);
    auto *table = qobject_cast<VLChangedFileTableModel *>(shown.table()->model());
    ASSERT_TRUE(table);

    struct Case {
        QString key;
        VLGitFileStatus status;
        QString statusWord;
        QColor markColour;
        QColor firstBox;  // the diffstat's first box
    };
    const QColor blank = vl_diffstatBlankColumnColorOnLightBackground();
    // The mark's colour follows the status, while the first box follows the content of the diff,
    // so the two can differ. modified.txt has one line added and one removed, and its first box
    // shows the addition. The binary file has no lines to count, so its first box is blank
    // although its mark is that of a new file.
    const Case cases[] = {
        {key(QStringLiteral("new.txt")), VLGitFileStatus::New, QStringLiteral("New"),
         vl_diffstatAdditionColumnColorOnLightBackground(), vl_diffstatAdditionColumnColorOnLightBackground()},
        {key(QStringLiteral("modified.txt")), VLGitFileStatus::Changed, QStringLiteral("Modified"),
         vl_changedFileModifiedStatusColor(), vl_diffstatAdditionColumnColorOnLightBackground()},
        {key(QStringLiteral("deleted.txt")), VLGitFileStatus::Deleted, QStringLiteral("Deleted"),
         vl_diffstatDeletionColumnColorOnLightBackground(), vl_diffstatDeletionColumnColorOnLightBackground()},
        {key(QStringLiteral("old-name.txt"), QStringLiteral("new-name.txt")), VLGitFileStatus::Renamed,
         // The diff of a rename is that of its new path, whose lines are all new.
         QStringLiteral("Renamed"), vl_changedFileRenamedStatusColor(),
         vl_diffstatAdditionColumnColorOnLightBackground()},
        {key(QStringLiteral("config.ini")), VLGitFileStatus::Conflicted, QStringLiteral("Conflicted"),
         vl_diffstatConflictColumnColorOnLightBackground(), vl_diffstatConflictColumnColorOnLightBackground()},
        {key(QStringLiteral("icon.bin")), VLGitFileStatus::New, QStringLiteral("New"),
         vl_diffstatAdditionColumnColorOnLightBackground(), blank},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.key.toStdString());
        const int row = shown.rowOf(test.key);
        ASSERT_GE(row, 0);
        EXPECT_EQ(table->statusForRow(row), test.status);
        // Drawn, the row follows its file; its diffstat arrives once the diff is loaded.
        shown.table()->viewport()->repaint();
        ASSERT_TRUE(waitUntil([&] { return table->diffstatForRow(row) != nullptr; }, 20))
            << "every loaded file has a diffstat, a binary one too";
        // The picture is taken after the diffstat has arrived; an earlier one could lack the
        // boxes. Both the mark and the first box are then sampled from this same picture.
        const QImage picture = shown.table()->viewport()->grab().toImage();
        const QRect nameCell = shown.table()->visualRect(table->index(row, VLChangedFileTableModel::NameColumn));
        // Samples a point three pixels inside the mark's corner, so that the fill is read and not
        // the edge.
        const QPoint inMark = VLChangedFileItemDelegate::statusMarkRect(nameCell).topLeft() + QPoint(3, 3);
        EXPECT_TRUE(similarColours(picture.pixelColor(inMark), test.markColour))
            << "status mark " << describe(picture.pixelColor(inMark)) << ", expected " << describe(test.markColour);
        const QRect diffstatCell =
            shown.table()->visualRect(table->index(row, VLChangedFileTableModel::DiffstatColumn));
        const QSizeF boxes = vl_graphicalDiffstatIntrinsicSize(table->diffstatForRow(row).get());
        // The boxes are placed from the right end of the cell, so their left edge is found by
        // subtracting their width and the gap of 10; two more pixels lead into the first box. With
        // a right edge at 400 and boxes 50 wide, the sample is taken at 400 - 50 - 10 + 2 = 342. A
        // change to the gap in the delegate has to be repeated here.
        const QPoint inFirstBox(diffstatCell.right() - int(boxes.width()) - 10 + 2, diffstatCell.center().y());
        EXPECT_TRUE(similarColours(picture.pixelColor(inFirstBox), test.firstBox))
            << "first diffstat box " << describe(picture.pixelColor(inFirstBox)) << ", expected "
            << describe(test.firstBox);
        // A screen reader hears the status that the mark shows.
        const QString spoken =
            table->index(row, VLChangedFileTableModel::NameColumn).data(Qt::AccessibleTextRole).toString();
        EXPECT_TRUE(spoken.endsWith(QStringLiteral("(%1)").arg(test.statusWord))) << spoken.toStdString();
    }
}

TEST_F(ChangesPaneTest, OnlyFilesWithARealExtensionGetTheIgnoreAllItem)
{
    struct Case {
        QString name;
        QString extension;
    };
    // An extension needs text on both sides of the last dot. The leading dot of ".bashrc" and the
    // final dot of "trailing." give none, and "archive.tar.gz" gives only "gz".
    for (const Case &c :
         {Case{QStringLiteral(".bashrc"), QString()}, Case{QStringLiteral("app.js"), QStringLiteral("js")},
          Case{QStringLiteral("Makefile"), QString()}, Case{QStringLiteral("archive.tar.gz"), QStringLiteral("gz")},
          Case{QStringLiteral("trailing."), QString()}}) {
        EXPECT_EQ(VLChangesViewController::ignorableExtensionOfFileName(c.name), c.extension) << c.name.toStdString();
    }
    EXPECT_EQ(VLChangesViewController::ignorePatternForExtension(QStringLiteral("js")), QStringLiteral("*.js"));
    // In an ignore pattern "[" opens a set of characters, so it gets a backslash. The "]" can stay
    // as it is, because without an open set it stands for itself.
    EXPECT_EQ(VLChangesViewController::ignorePatternForExtension(QStringLiteral("c[1]")), QStringLiteral("*.c\\[1]"))
        << "special characters of the extension are escaped";

    fixture.writeFile(QStringLiteral(".bashrc"), "export A=1\n");
    fixture.writeFile(QStringLiteral("app.js"), "let a = 1;\n");
    makeModel();
    ASSERT_TRUE(waitForKeys({key(QStringLiteral(".bashrc")), key(QStringLiteral("app.js"))}));
    PaneWindow shown(model);
    // Finds the item by the tag in its data, not by its text, which changes with the extension.
    // Actions without data read as 0 and are not counted.
    auto ignoreAllItems = [&] {
        int count = 0;
        for (QAction *item : shown.pane->contextMenu()->actions())
            count += item->data().toInt() == VLChangesViewController::ignoreExtensionItemTag ? 1 : 0;
        return count;
    };
    shown.pane->menuNeedsUpdate(shown.rowOf(key(QStringLiteral(".bashrc"))));
    EXPECT_EQ(ignoreAllItems(), 0);
    // Checked straight after the update, with no wait between, so that the state before the answer
    // is seen. The wait below then lets the answer arrive.
    EXPECT_FALSE(shown.pane->contextMenuAction(QStringLiteral("ignoreFile"))->isEnabled())
        << "the item waits for the repository's answer; the menu does not";
    EXPECT_TRUE(waitUntil([&] { return shown.pane->contextMenuAction(QStringLiteral("ignoreFile"))->isEnabled(); }));

    // Row -1 stands for a click outside the rows. The menu was just filled for a real file, so
    // this also checks that nothing enabled is left over from it.
    shown.pane->menuNeedsUpdate(-1);
    EXPECT_EQ(ignoreAllItems(), 0);
    for (QAction *item : shown.pane->contextMenu()->actions())
        EXPECT_FALSE(item->isEnabled() && !item->isSeparator()) << item->text().toStdString() << " outside the rows";

    shown.pane->menuNeedsUpdate(shown.rowOf(key(QStringLiteral("app.js"))));
    // The item is back after two updates without it, and exactly once, so repeated updates do not
    // pile up copies.
    ASSERT_EQ(ignoreAllItems(), 1);
    QAction *ignoreAll = shown.pane->contextMenuAction(QStringLiteral("ignoreExtension"));
    ASSERT_NE(ignoreAll, nullptr);
    EXPECT_EQ(ignoreAll->text(), QStringLiteral("Ignore all .js files"));
    ignoreAll->trigger();
    // The line break is part of the check: the pattern must be a finished line, so that a later
    // entry cannot run into it.
    EXPECT_TRUE(waitUntil([&] { return fixture.readFile(QStringLiteral(".gitignore")).contains("*.js\n"); }, 20))
        << fixture.readFile(QStringLiteral(".gitignore")).toStdString();
}

TEST_F(ChangesPaneTest, ReturnCancelsTheDiscardAlertButKeepsDoNotAskAgain)
{
    fixture.commit(QStringLiteral("File"), {{QStringLiteral("kept.txt"), "original\n"}});
    fixture.writeFile(QStringLiteral("kept.txt"), "changed\n");
    makeModel();
    ASSERT_TRUE(waitForKeys({key(QStringLiteral("kept.txt"))}));
    // The alert appears only while the warning is not suppressed, so this has to hold before the
    // rest of the test means anything.
    ASSERT_FALSE(model->suppressDiscardChangesWarning().get());
    PaneWindow shown(model);
    shown.pane->menuNeedsUpdate(0);
    // The character is the ellipsis, which by convention marks a command that asks before it acts.
    // Once the warning is suppressed, the same item must lose it.
    EXPECT_TRUE(shown.pane->contextMenuAction(QStringLiteral("discardChanges"))->text().endsWith(QChar(0x2026)));
    shown.pane->discardChanges();
    ASSERT_TRUE(waitUntil([&] { return shown.pane->discardAlert() && shown.pane->discardAlert()->isVisible(); }))
        << "no alert";
    QMessageBox *alert = shown.pane->discardAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Confirm Discard Changes"));
    EXPECT_TRUE(alert->informativeText().startsWith(
        QStringLiteral("Are you sure you want to discard all changes to \"kept.txt\"?")));
    alert->checkBox()->setChecked(true);
    QTest::keyClick(alert, Qt::Key_Return);
    // The pane gives up its alert when it closes, so the local pointer must not be used from here
    // on.
    ASSERT_TRUE(waitUntil([&] { return shown.pane->discardAlert() == nullptr; })) << "Return did not close the alert";
    EXPECT_TRUE(model->suppressDiscardChangesWarning().get()) << "the choice not to be asked again is kept";
    // Lets work already queued on the main thread run first. A discard started by mistake then has
    // a chance to change the file before it is read.
    drainMainThread();
    EXPECT_EQ(fixture.readFile(QStringLiteral("kept.txt")), "changed\n") << "Return cancels: nothing was discarded";

    // The item's text is set when the menu is updated, so the menu is prepared again to pick up
    // the new setting.
    shown.pane->menuNeedsUpdate(0);
    EXPECT_FALSE(shown.pane->contextMenuAction(QStringLiteral("discardChanges"))->text().endsWith(QChar(0x2026)));
    shown.pane->discardChanges();
    EXPECT_TRUE(waitUntil([&] { return fixture.readFile(QStringLiteral("kept.txt")) == "original\n"; }, 20))
        << "the next discard runs without asking";
    EXPECT_EQ(shown.pane->discardAlert(), nullptr);
}

TEST_F(ChangesPaneTest, NamesFromTheRepositoryAreShownAsWrittenInToolTipsAndTheDiscardAlert)
{
    // A folder "<b>x<" holding the file "b><img src=x.png>", and a branch named like markup.
    const QString path = QStringLiteral("<b>x</b><img src=x.png>");
    const QString branch = QStringLiteral("<b>x</b>&y");
    fixture.commit(QStringLiteral("File"), {{path, "original\n"}});
    fixture.writeFile(path, "changed\n");
    makeModel();
    ASSERT_TRUE(waitForKeys({key(path)}));
    branchName.sendNext(branch);
    PaneWindow shown(model);

    // Qt guesses whether a tool tip is markup. Text that it takes as plain must match exactly;
    // text that it takes as rich is rendered first, so a name escaped as "&lt;b&gt;" passes, while
    // a raw "<b>" would vanish and fail.
    const auto shownAsWritten = [](const QString &toolTip, const QString &text) {
        if (!Qt::mightBeRichText(toolTip))
            return toolTip == text;
        QTextDocument document;
        document.setHtml(toolTip);
        return document.toPlainText() == text;
    };
    const QString fileToolTip =
        shown.table()->model()->index(0, VLChangedFileTableModel::NameColumn).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(shownAsWritten(fileToolTip, path + QStringLiteral(" (Modified)"))) << fileToolTip.toStdString();
    QPushButton *button = shown.pane->commitMessageViewController()->commitButton();
    // Each "&" of the name is doubled so that the button shows it and takes it for no shortcut.
    ASSERT_TRUE(waitUntil([&] { return button->text() == QStringLiteral("Commit to <b>x</b>&&y"); }))
        << button->text().toStdString();
    // A single "&" before the "y" would have made Alt+Y a shortcut of the button. The tool tip has
    // no shortcuts, so it is compared with the undoubled name.
    EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());
    EXPECT_TRUE(shownAsWritten(button->toolTip(), QStringLiteral("Commit to ") + branch))
        << button->toolTip().toStdString();

    shown.pane->menuNeedsUpdate(0);
    shown.pane->discardChanges();
    ASSERT_TRUE(waitUntil([&] { return shown.pane->discardAlert() && shown.pane->discardAlert()->isVisible(); }))
        << "no alert";
    QMessageBox *alert = shown.pane->discardAlert();
    // QMessageBox has no accessor for this label, so it is found by the object name that Qt gives
    // it. The text quotes only the last part of the path, after the slash in "</b>".
    auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_TRUE(informative->text().contains(QStringLiteral("\"b><img src=x.png>\"")))
        << "the file's name: " << informative->text().toStdString();
    // With the automatic format, Qt could read the name as markup. Both the main and the
    // informative text must therefore be fixed to plain text.
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    QTest::keyClick(alert, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shown.pane->discardAlert() == nullptr; }));
    EXPECT_EQ(fixture.readFile(path), "changed\n") << "nothing was discarded";
}

TEST_F(ChangesPaneTest, ReturnInTheTableTogglesTheSelectedFileAndAListChangeClearsTheSelectedFile)
{
    fixture.commit(QStringLiteral("Files"), {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("b.txt"), "b\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "A\n");
    makeModel();
    ASSERT_TRUE(waitForKeys({key(QStringLiteral("a.txt"))}));
    PaneWindow shown(model);
    auto *list = shown.pane->fileListViewController().get();
    // The key goes straight to the handler, with no row selected. It must be reported as handled
    // and still leave the file included.
    EXPECT_TRUE(list->handleKey(Qt::Key_Return)) << "the key is taken even without a selected row";
    EXPECT_EQ(stateOf(key(QStringLiteral("a.txt"))), VLSelectionStateAll);
    shown.clickRow(0);
    ASSERT_TRUE(waitUntil([&] { return model->selectedFileViewModel().get() == file(key(QStringLiteral("a.txt"))); }));
    // With the row selected, the same key turns the file from wholly included to excluded.
    QTest::keyClick(shown.table(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return stateOf(key(QStringLiteral("a.txt"))) == VLSelectionStateNone; }));
    // b.txt was unchanged until now, so this edit adds a second row. The refresh makes the model
    // read the repository again, and the changed list must drop the selection although a.txt is
    // still in it.
    fixture.writeFile(QStringLiteral("b.txt"), "B\n");
    refresh();
    ASSERT_TRUE(waitForKeys({key(QStringLiteral("a.txt")), key(QStringLiteral("b.txt"))}));
    EXPECT_TRUE(waitUntil([&] { return model->selectedFileViewModel().get() == nullptr; }))
        << "a new list clears the selected file";
}

}  // namespace

TEST(VLMostRecentCommitView, LongTextsDoNotWidenTheComposerAndStayWhole)
{
    const QString summary =
        QStringLiteral("Rework how the notes are split into parts so that each part reads on its own");
    // The commit is dated now, which is what makes "less than a minute ago" the expected text
    // below.
    const auto commit = VLComparisonGraphCommit::make(QStringLiteral("1234567890123456789012345678901234567890"), {},
                                                      QDateTime::currentDateTime(), summary);
    // The undo command is needed only to build the model and is not run here, so it returns an
    // empty signal. It is declared before the model, which is given a reference to it, and so is
    // destroyed after it.
    auto undo = std::make_shared<VLUndoCommitCommand>(
        [](const rx::Unit &) { return rx::Signal<VLUndoneCommitMessage>::empty(); });
    auto model = std::make_shared<VLMostRecentCommitViewModel>(
        rx::Signal<VLSharedComparisonGraphCommits>::just(vl_shareCommits({commit})), *undo);
    VLMostRecentCommitViewController controller(model);
    QWidget *view = controller.view();
    // The width is far too small for the summary on one line, which puts the view in the situation
    // under test.
    view->resize(280, view->sizeHint().height());
    view->show();
    ASSERT_TRUE(waitUntil([&] { return controller.commitMessageLabel()->text() == summary; }));
    // A label that insisted on its full text would raise the minimum width above 280 and push the
    // composer wider. The label's text must still be the whole summary, as the wait above checks.
    EXPECT_LE(view->minimumSizeHint().width(), 280) << "the composer's width holds the view";
    EXPECT_EQ(controller.committedLabel()->text(), QStringLiteral("Committed less than a minute ago"))
        << "the text is kept whole";
    // In a composer this wide the date line is shown whole, not cut short beside free space.
    QLabel *committed = controller.committedLabel();
    // Compares the width that the text needs in the label's font with the width the label was
    // given. If the text needs more, the date line cannot be shown whole.
    EXPECT_LE(committed->fontMetrics().horizontalAdvance(committed->text()), committed->contentsRect().width())
        << "the line is " << committed->contentsRect().width() << " pixels wide";
    // The tool tip carries the whole summary, so it can still be read where the label has too
    // little room.
    EXPECT_EQ(controller.commitMessageLabel()->toolTip(), summary);
}
