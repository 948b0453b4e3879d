// Pictures of the update popover and the About and licence windows in real windows: run under Xvfb
// by the "screenshot" test; the pictures land in build/screenshots/.

#include "BlankPicture.h"
#include "Dispatch/DispatchQueue.h"
#include "Reactive/Reactive.h"
#include "Style/VLApplicationStyle.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "Updates/VLAboutViewModel.h"
#include "Updates/VLAboutWindowController.h"
#include "Updates/VLLicenseWindowController.h"
#include "Updates/VLUpdate.h"
#include "Updates/VLUpdatePopoverViewController.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTest>

#include <iostream>

namespace {

// Waits up to five seconds for the window to be exposed, then half a second more so that it can
// finish painting. Returns false both when the window does not appear and when the picture is not
// saved, so main counts either as one failure. After a failed wait the window is left shown.
bool shoot(QWidget *window, const QString &output, const QString &name)
{
    window->show();
    window->raise();
    if (!QTest::qWaitForWindowExposed(window, 5000)) {
        std::cerr << "FAIL " << name.toStdString() << ": the window did not appear\n";
        return false;
    }
    QTest::qWait(500);
    // The grab reads pixels from the screen, so a window lying on top would end up in the picture.
    // That is why the window is raised first and hidden again afterwards.
    const QPixmap picture = window->screen()->grabWindow(window->winId());
    window->hide();
    return saveGalleryPicture(picture, output, name);
}

}  // namespace

// Exits with 0 when the pictures were saved, 1 when one failed or the sample release did not read,
// and 2 when there is no output folder.
int main(int argc, char **argv)
{
    applyTestEnvironment();
    // QApplication picks its platform plugin while it is constructed, so this must come before it,
    // and after applyTestEnvironment so that xcb is the value that counts.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    vl_installApplicationStyle();
    const QString output = galleryOutputFolder("UpdatesGallery");
    if (output.isNull())
        return 2;

    int failures = 0;
    {
        // The releases in between are listed oldest first, so the popover gets 2.6.0, 2.5.1,
        // 2.5.0. Release 2.5.1 has no name and the last note of 2.6.0 has no tag, which puts the
        // default name and an untagged line in the picture.
        const VLUpdatePtr update = VLUpdate::fromFeedData(QByteArray(R"({
            "version": "2.6.0", "name": "Autumn", "pub_date": "2026-10-02 09:30:00 +0000",
            "notes": "•[added] Release notes in the toolbar •[fixed] Sync no longer stalls on large pushes •[removed] The old welcome page •Faster history for repositories with many branches",
            "intermediary": [
                {"version": "2.5.0", "name": "Summer", "pub_date": "2026-07-14 12:00:00 +0000",
                 "notes": "•[fixed] Branch chooser keeps its filter •[added] Open in File Manager"},
                {"version": "2.5.1", "pub_date": "2026-08-20 08:15:00 +0000", "notes": "•[fixed] A crash when a repository was removed"}]})"));
        if (!update) {
            std::cerr << "FAIL the sample release did not read\n";
            return 1;
        }
        VLUpdatePopoverViewController popover(VLUpdate::releasesNewestFirst(update));
        QWidget *view = popover.view();
        view->setWindowTitle(QStringLiteral("Update popover"));
        view->resize(VLUpdatePopoverViewController::preferredWidth, VLUpdatePopoverViewController::preferredHeight);
        popover.viewWillAppear(false);
        if (!shoot(view, output, QStringLiteral("update-popover")))
            ++failures;
        popover.viewDidAppear(false);

        struct AboutState {
            QString name;
            bool checking;
            bool found;
        };
        const AboutState states[] = {
            {QStringLiteral("about-checking"), true, false},
            {QStringLiteral("about-latest"), false, false},
            {QStringLiteral("about-update-available"), false, true},
        };
        for (const AboutState &state : states) {
            rx::Property<bool> checking{false};
            rx::Property<bool> found{state.found};
            VLAboutViewModel::Inputs inputs;
            inputs.shortVersion = QStringLiteral("2.5.1");
            inputs.bundleVersion = QStringLiteral("2.5.1");
            inputs.checking = checking.values();
            inputs.hasUpdate = found.values();
            inputs.startCheck = [&checking] { checking.set(true); };
            VLAboutWindowController about(VLAboutViewModel::create(inputs));
            about.showWindow();
            // Showing the window can call startCheck, which sets checking to true. The wanted
            // state is therefore set afterwards: false for about-latest reads as a check that has
            // ended.
            checking.set(state.checking);
            if (!shoot(about.window(), output, state.name))
                ++failures;
        }

        TempDir temp;
        const QString licenses = temp.filePath(QStringLiteral("Licenses.txt"));
        QFile source(QStringLiteral(VANTREL_LICENSES_DOCUMENT));
        // A missing document is noted but not counted as a failure; the window is still opened on
        // the path.
        if (!source.copy(licenses))
            std::cerr << "note: no licences document at " VANTREL_LICENSES_DOCUMENT "\n";
        VLLicenseWindowController licenseWindow(QStringLiteral("Open Source Licenses"), licenses);
        licenseWindow.showWindow();
        if (!shoot(licenseWindow.window(), output, QStringLiteral("licenses")))
            ++failures;
    }
    // Comes after the block so that the controllers and properties in it are destroyed before
    // dispatch shuts down.
    vl::shutDownDispatch(10);
    std::cout << (failures == 0 ? "all pictures saved\n" : "some pictures failed\n");
    return failures == 0 ? 0 : 1;
}
