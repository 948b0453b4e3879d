/*
 * Builds the release list, the popover, the About window and the licence window as real widgets
 * and checks what they show and how they react to the mouse and keyboard. Releases start as JSON,
 * are read by VLUpdate::fromFeedData and go to a controller, whose labels and rows are then
 * compared with the expected text. The About tests instead change the properties of a fake updater
 * and let the view model carry the change to the window. Where timing matters a test scheduler
 * replaces the real clock, and changes that arrive through the event loop are waited for or
 * processed before they are checked.
 */
#include "Updates/VLAboutViewModel.h"
#include "Updates/VLAboutWindowController.h"
#include "Updates/VLLicenseWindowController.h"
#include "Updates/VLUpdate.h"
#include "Updates/VLUpdateDescriptionItemCellView.h"
#include "Updates/VLUpdateListViewController.h"
#include "Updates/VLUpdatePopoverViewController.h"
#include "Updates/VLUpdateSectionHeaderView.h"
#include "Style/VLReleaseNotesStyle.h"
#include "TempDir.h"
#include "Views/VLLabel.h"
#include "Views/VLListView.h"
#include "Views/VLTentraActivityIndicatorView.h"
#include "Waiting.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A release that does not read is recorded as a failure together with its JSON, but the test goes
// on and the caller receives null.
VLUpdatePtr release(const char *json)
{
    const VLUpdatePtr update = VLUpdate::fromFeedData(QByteArray(json));
    EXPECT_TRUE(update) << json;
    return update;
}

// R3 was downloaded; the feed lists the releases between as R1, R2.
VLUpdatePtr releaseWithIntermediaries()
{
    // The intermediary releases are given oldest first, while the list is expected to show R3, R2,
    // R1. R2 has no notes on purpose, to cover a release that consists of a header alone.
    return release(R"({"version": "3.0", "name": "R3", "notes": "•[fixed] Three fixed •[added] Three added",
        "lulz": "https://example.com/r3", "pub_date": "2015-06-30 16:04:05 +0000",
        "intermediary": [{"version": "1.0", "name": "R1", "notes": "•[removed] One removed"},
                         {"version": "2.0", "name": "R2"}]})");
}

// The rows on screen, top to bottom, as "header:<title>" or "<badge word>|<text>".
QStringList rowsOf(VLListView *list)
{
    QStringList rows;
    // Rows scrolled out of view are not reported, so a test that compares the whole list needs a
    // view tall enough for it. The six rows of the sample take 3 x 30 + 3 x 40 = 210 pixels of the
    // 600 that showList gives.
    for (int row : list->rowsOnScreen()) {
        QWidget *view = list->viewAtRow(row);
        // A row whose view is neither a header nor a note line is left out without a failure, so
        // it shows up as a missing entry in the comparison.
        if (auto *header = qobject_cast<VLUpdateSectionHeaderView *>(view))
            rows.append(QStringLiteral("header:") + header->versionTitleField()->text());
        else if (auto *cell = qobject_cast<VLUpdateDescriptionItemCellView *>(view))
            rows.append(cell->typeTextField()->text().trimmed() + u'|' + cell->descriptionTextField()->text());
    }
    return rows;
}

// Keeps the controller alive for as long as the test looks at its rows. The list pointer is
// borrowed from the controller and must not be used once this struct is gone.
struct ShownList {
    std::unique_ptr<VLUpdateListViewController> controller;
    VLListView *list = nullptr;
};

// Takes a controller through the appearance calls in their order, with the view shown between
// viewWillAppear and viewDidAppear. Pass a test scheduler to control the hover delay by hand;
// without an opener the controller keeps its own.
ShownList showList(const QList<VLUpdatePtr> &updates, const rx::SchedulerPtr &scheduler = rx::Scheduler::mainThread(),
                   std::function<void(const QUrl &)> opener = {})
{
    ShownList shown;
    shown.controller = std::make_unique<VLUpdateListViewController>(updates);
    shown.controller->setHoverScheduler(scheduler);
    if (opener)
        shown.controller->setLinkOpener(std::move(opener));
    QWidget *view = shown.controller->view();
    view->resize(420, 600);
    shown.controller->viewWillAppear(false);
    view->show();
    shown.controller->viewDidAppear(false);
    shown.list = shown.controller->outlineView();
    // The rows may appear only after the event loop has run. The result of the wait is not checked
    // here, so a list that stays empty shows up in the caller's own expectations.
    waitUntil([&shown] { return !shown.list->rowsOnScreen().isEmpty(); });
    return shown;
}

}  // namespace

// ---- The release list

TEST(UpdateList, NewestReleaseFirstThenTheOnesBetweenInReverseEachWithItsLines)
{
    const ShownList shown = showList(VLUpdate::releasesNewestFirst(releaseWithIntermediaries()));
    EXPECT_EQ(rowsOf(shown.list),
              (QStringList{"header:R3 (3.0)", "Fixed|Three fixed", "Added|Three added", "header:R2 (2.0)",
                           "header:R1 (1.0)", "Removed|One removed"}));
    EXPECT_EQ(shown.list->rectOfRow(0).height(), 30) << "a release's header";
    EXPECT_EQ(shown.list->rectOfRow(1).height(), 40) << "a note line";
    EXPECT_EQ(shown.list->rectOfRow(3).height(), 30) << "a release without lines shows only its header";
    // The top of row 4 is the sum of the four rows above it, 140, which also proves that there are
    // no gaps between rows.
    EXPECT_EQ(shown.list->rectOfRow(4).top(), 30 + 40 + 40 + 30);
}

TEST(UpdateList, BadgesNameAndColourTheKindOfEachLine)
{
    // An empty word and no colour stand for a type without a badge. The values 4 and -1 lie just
    // outside the four known types on either side.
    struct Case {
        std::int64_t type;
        QString word;
        std::optional<QColor> colour;
    };
    const Case cases[] = {
        {0, QStringLiteral("Fixed"), QColor::fromRgbF(0.259f, 0.553f, 0.788f)},
        {1, QStringLiteral("Improved"), QColor::fromRgbF(0.576f, 0.38f, 0.8f)},
        {2, QStringLiteral("Added"), QColor::fromRgbF(0.604f, 0.769f, 0.369f)},
        {3, QStringLiteral("Removed"), QColor::fromRgbF(0.882f, 0.549f, 0.345f)},
        {4, QString(), std::nullopt},
        {-1, QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        VLUpdateDescriptionItemCellView cell;
        cell.setItemDescription(QStringLiteral("<b>Shown as written</b>"));
        cell.setType(c.type);
        // value_or makes a missing word and an empty word equal, so this accepts both for an
        // unknown type.
        EXPECT_EQ(cell.typeString().value_or(QString()), c.word) << c.type;
        EXPECT_EQ(cell.typeTextField()->text().trimmed(), c.word) << c.type;
        // Must stop the test on a mismatch, because the colour is dereferenced below whenever one
        // is expected.
        ASSERT_EQ(cell.typeBackgroundColor().has_value(), c.colour.has_value()) << c.type;
        if (c.colour) {
            // Compares the colours as 8-bit channels, so 0.259 counts as 66 of 255 and finer
            // differences in the stored fractions do not matter.
            EXPECT_EQ(cell.typeBackgroundColor()->rgb(), c.colour->rgb()) << c.type;
        }
        // Notes come from the feed, so markup in them has to appear as typed instead of being
        // rendered.
        EXPECT_EQ(cell.descriptionTextField()->textFormat(), Qt::PlainText);
        EXPECT_EQ(cell.descriptionTextField()->text(), QStringLiteral("<b>Shown as written</b>"));
    }
}

TEST(UpdateList, HeaderTitleAndDate)
{
    // The release has no name, which is why the title below starts with the default "New Shiny".
    const ShownList shown = showList({release(R"({"version": "2.1", "pub_date": "2015-06-30 16:04:05 +0000"})")});
    auto *header = qobject_cast<VLUpdateSectionHeaderView *>(shown.list->viewAtRow(0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->versionTitleField()->text(), QStringLiteral("New Shiny (2.1)"));
    // The header shows the local date, and 16:04 UTC on June 30 is already July 1 nine hours
    // further east. The expected text is therefore computed from the same instant in local time,
    // while the check after it pins the format with a fixed date and locale.
    EXPECT_EQ(header->dateTextField()->text(),
              VLUpdateSectionHeaderView::mediumDateString(header->releaseDate().toLocalTime().date()));
    EXPECT_EQ(VLUpdateSectionHeaderView::mediumDateString(QDate(2015, 6, 30),
                                                          QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Jun 30, 2015"));
}

TEST(UpdateList, RestingOnAHeaderForASecondTurnsItsTitleIntoALink)
{
    // Time passes only when the test advances this scheduler, so the one-second delay can be
    // tested on both sides of its limit without waiting.
    const auto scheduler = std::make_shared<rx::TestScheduler>();
    const ShownList shown = showList({releaseWithIntermediaries()}, scheduler);
    auto *header = qobject_cast<VLUpdateSectionHeaderView *>(shown.list->viewAtRow(0));
    ASSERT_TRUE(header);
    const QFont plainFont = header->versionTitleField()->font();

    // Leaving before the second is up changes nothing.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(header, &enter);
    scheduler->advanceBy(0.9);
    QApplication::sendEvent(header, &leave);
    // By now 1.9 seconds have passed since the pointer came in. A timer that survived the leave
    // would have fired, so this proves it was cancelled and not merely still running.
    scheduler->advanceBy(1);
    // Delivers whatever the timer may have queued; without this the check below could pass just
    // because the change had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(header->isHovering());

    QApplication::sendEvent(header, &enter);
    scheduler->advanceBy(1.0);
    ASSERT_TRUE(waitUntil([header] { return header->isHovering(); }));
    EXPECT_EQ(header->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(header->versionTitleField()->font().family(), vl_updateSectionHoveredTitleFont().family());
    EXPECT_EQ(header->versionTitleField()->palette().color(QPalette::WindowText), QColor(Qt::blue));

    QApplication::sendEvent(header, &leave);
    // Leaving takes effect at once: neither the scheduler nor the event loop runs between the
    // event and this check.
    EXPECT_FALSE(header->isHovering());
    EXPECT_NE(header->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(header->versionTitleField()->font(), plainFont);
}

TEST(UpdateList, AClickOnAHeaderOpensOnlyAWebLink)
{
    struct Case {
        const char *lulz;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/lulz", true}, {"http://example.com/lulz", true},     {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},     {"vantrel-mac://openRepo/tmp", false},
    };
    for (const Case &c : cases) {
        // Declared before the controller because the opener keeps a reference to it, and so must
        // outlive it.
        std::vector<QUrl> opened;
        const ShownList shown =
            showList({release(QStringLiteral(R"({"version": "2.1", "lulz": "%1"})").arg(c.lulz).toUtf8().constData())},
                     rx::Scheduler::mainThread(), [&opened](const QUrl &url) { opened.push_back(url); });
        auto *header = qobject_cast<VLUpdateSectionHeaderView *>(shown.list->viewAtRow(0));
        ASSERT_TRUE(header) << c.lulz;
        // Not hovering: a click opens the link all the same.
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(10, 10));
        // The size is asserted first so that opened[0] exists when it is read. The refused links
        // expect exactly zero calls, not a call with an empty address.
        ASSERT_EQ(opened.size(), c.opens ? 1u : 0u) << c.lulz;
        if (c.opens) {
            EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(c.lulz)));
        }
    }
}

// ---- The popover

TEST(UpdatePopover, NamesTheNewestReleaseAndOpensItsPageFromTheButton)
{
    VLUpdatePopoverViewController popover(VLUpdate::releasesNewestFirst(releaseWithIntermediaries()));
    int opened = 0;
    // Counts the calls and returns a signal that ends without a value, so the click opens no real
    // page.
    popover.setReleasePageOpener([&opened] {
        ++opened;
        return rx::Signal<rx::Unit>::empty();
    });
    popover.view()->resize(VLUpdatePopoverViewController::preferredWidth,
                           VLUpdatePopoverViewController::preferredHeight);
    popover.viewWillAppear(false);
    popover.view()->show();
    popover.viewDidAppear(false);
    // The title takes the version, 3.0, and not the release name, R3.
    EXPECT_EQ(popover.titleLabel()->text(), QStringLiteral("Vantrel 3.0 is available"));
    // Three is the newest release plus its two intermediary ones.
    EXPECT_EQ(popover.updateListViewController()->updates().size(), 3);
    QTest::mouseClick(popover.releasePageButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

// ---- About

namespace {

// Plays the updater for the view model: a test sets the properties or sends a failure, and counts
// how often a check was asked for. The inputs capture this object by pointer, so it must be
// declared before the controller that uses them.
struct FakeUpdater {
    rx::Property<bool> checking{false};
    rx::Property<bool> hasUpdate{false};
    rx::Subject<rx::Unit> failures;
    int checksStarted = 0;

    VLAboutViewModel::Inputs inputs()
    {
        VLAboutViewModel::Inputs in;
        in.shortVersion = QStringLiteral("2.4");
        in.bundleVersion = QStringLiteral("2.4.1");
        in.checking = checking.values();
        in.hasUpdate = hasUpdate.values();
        in.failures = failures.signal();
        in.startCheck = [this] {
            ++checksStarted;
            // A check starts at once but does not end by itself; it runs until the test sets
            // checking back to false.
            checking.set(true);
        };
        return in;
    }
};

}  // namespace

TEST(AboutWindow, StatesOfTheCheck)
{
    const QString latest = QStringLiteral("You have the latest version.");
    const QString downloading = QStringLiteral("Downloading available updates…");
    const QString available = QStringLiteral("An update is available from your package manager or its release page.");
    // The steps share one window and one updater, so each begins in the state the last one left.
    // Moving or removing a step changes what the following ones test.
    struct Step {
        const char *name;
        std::function<void(FakeUpdater &, VLAboutWindowController &)> act;
        QString status;
        bool spinnerShown;
    };
    // clang-format off
    const Step steps[] = {
        {"before the window shows", [](FakeUpdater &, VLAboutWindowController &) {}, QStringLiteral(" "), true},
        {"showing starts a check", [](FakeUpdater &, VLAboutWindowController &about) { about.showWindow(); },
         downloading, true},
        {"the check found nothing", [](FakeUpdater &f, VLAboutWindowController &) { f.checking.set(false); },
         latest, false},
        {"showing again checks again", [](FakeUpdater &, VLAboutWindowController &about) { about.showWindow(); },
         downloading, true},
        {"the server did not answer", [](FakeUpdater &f, VLAboutWindowController &) {
             // The failure arrives while the check is still running, and only then does the check
             // end. The status has to keep the failure instead of claiming that the latest version
             // is installed.
             f.failures.sendNext(rx::Unit{});
             f.checking.set(false);
         }, QStringLiteral("Could not check for updates."), false},
        {"a new check forgets the failure", [](FakeUpdater &, VLAboutWindowController &about) { about.showWindow(); },
         downloading, true},
        {"an update was found", [](FakeUpdater &f, VLAboutWindowController &) { f.hasUpdate.set(true); },
         available, false},
        {"a later check leaves the spinner hidden", [](FakeUpdater &f, VLAboutWindowController &) {
             // The check started two steps earlier is still running, so it is ended first to make
             // the second set a real change. The update found before keeps its message through
             // both.
             f.checking.set(false);
             f.checking.set(true);
         }, available, false},
    };
    // clang-format on
    FakeUpdater fake;
    VLAboutWindowController about(VLAboutViewModel::create(fake.inputs()));
    // This scheduler is not advanced, so the spinner's animation does not depend on real time
    // during the test.
    about.setSpinnerScheduler(std::make_shared<rx::TestScheduler>());
    EXPECT_EQ(about.versionLabel()->text(), QStringLiteral("2.4 (2.4.1)"));
    for (const Step &step : steps) {
        step.act(fake, about);
        QCoreApplication::processEvents();
        EXPECT_EQ(about.updateStatusLabel()->text(), step.status) << step.name;
        // isHidden tells whether the spinner itself was hidden, even while its window is not on
        // screen. isVisible would be false in the first step, before the window shows.
        EXPECT_EQ(!about.spinnerView()->isHidden(), step.spinnerShown) << step.name;
    }
    // Three steps show the window, and each asks for one check. The last step changes the property
    // directly and so adds none.
    EXPECT_EQ(fake.checksStarted, 3);
    about.window()->close();
}

// The About and license windows have no menu of their own: the keyboard closes them as it does
// the desktop's other small windows.
TEST(AboutWindow, EscapeAndTheCloseKeyCloseTheAboutAndLicenseWindows)
{
    FakeUpdater fake;
    VLAboutWindowController about(VLAboutViewModel::create(fake.inputs()));
    about.setSpinnerScheduler(std::make_shared<rx::TestScheduler>());
    TempDir temp;
    VLLicenseWindowController license(QStringLiteral("Open Source Licenses"),
                                      temp.filePath(QStringLiteral("none.txt")));
    // Each entry shows its window and then returns it, in that order, so the pointer is asked for
    // after the window has been shown.
    const std::vector<std::pair<const char *, std::function<QWidget *()>>> windows = {
        {"About", [&] { return about.showWindow(), about.window(); }},
        {"licenses", [&] { return license.showWindow(), license.window(); }},
    };
    for (const auto &[name, show] : windows) {
        for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
            SCOPED_TRACE(std::string(name) + " " + keys.toString().toStdString());
            // The window is shown again for the second key, so closing it with the first must
            // leave it usable.
            QWidget *window = show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            window->activateWindow();
            // Window shortcuts react only in the active window, so the keys are sent after the
            // window is both exposed and active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QTest::keySequence(window, keys);
            EXPECT_TRUE(waitUntil([window] { return !window->isVisible(); }));
        }
    }
}

TEST(AboutWindow, AnUpdateFoundBeforeShowingIsSaidAtOnceEvenWhileChecking)
{
    FakeUpdater fake;
    // Set before the view model exists, so the window must pick up the current value and not just
    // later changes.
    fake.hasUpdate.set(true);
    VLAboutWindowController about(VLAboutViewModel::create(fake.inputs()));
    about.setSpinnerScheduler(std::make_shared<rx::TestScheduler>());
    about.showWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(about.updateStatusLabel()->text(),
              QStringLiteral("An update is available from your package manager or its release page."));
    EXPECT_TRUE(about.spinnerView()->isHidden());
    about.window()->close();
}

// ---- Licences

TEST(LicenseWindow, ShowsItsDocumentUnderItsTitleAndIsReused)
{
    TempDir temp;
    const QString path = temp.filePath(QStringLiteral("Licenses.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("libgit2 <b>is</b> licensed\n");
    // Closing writes out the buffered text, so the window finds the whole document when it reads
    // the file.
    file.close();
    VLLicenseWindowController licenses(QStringLiteral("Open Source Licenses"), path);
    licenses.showWindow();
    QWidget *window = licenses.window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Open Source Licenses"));
    EXPECT_EQ(licenses.textView()->toPlainText(), QStringLiteral("libgit2 <b>is</b> licensed\n"));
    window->close();
    licenses.showWindow();
    // The same widget must come back after a close, so closing may hide the window but not destroy
    // it.
    EXPECT_EQ(licenses.window(), window);
    EXPECT_TRUE(window->isVisible());
    window->close();

    VLLicenseWindowController missing(QStringLiteral("Open Source Licenses"),
                                      temp.filePath(QStringLiteral("none.txt")));
    // A document that cannot be found gives an empty text view, which can be asked for without
    // showing the window first.
    EXPECT_TRUE(missing.textView()->toPlainText().isEmpty());
}
