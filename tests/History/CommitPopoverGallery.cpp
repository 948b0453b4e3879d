// The commit popover for the screenshot gallery: a strip standing in for the comparison graph, with
// a lane of commit dots, and the popover of the hovered commit pointing at its dot.

#include "BlankPicture.h"
#include "GitFixture.h"
#include "Style/VLApplicationStyle.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "Waiting.h"

#include "Style/VLColorCatalog.h"
#include "History/VLCommitPopoverViewController.h"
#include "Views/VLPopover.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <iostream>

namespace {

// A lane of commit dots on the graph's background.
class LaneStrip : public QWidget {
public:
    static constexpr int dotCount = 8;
    // Dots are 60 pixels apart from x = 60: index 5 is at x = 360 and the last, index 7, at x =
    // 480, which fits the window's width of 560. The y follows the current height, so ask for a
    // centre after the final resize.
    QPoint dotCentre(int index) const { return QPoint(60 + index * 60, height() / 2); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(vl_comparisonGraphBackgroundColor()));
        painter.setPen(QPen(QColor(0x4a, 0x90, 0xd9), 3));
        painter.drawLine(dotCentre(0), dotCentre(dotCount - 1));
        // The line is drawn first so that the dots cover it. Dot 5 is the filled one because
        // main() anchors the popover at dotCentre(5); change the two together.
        for (int index = 0; index < dotCount; ++index) {
            painter.setBrush(index == 5 ? QColor(0x4a, 0x90, 0xd9) : QColor(Qt::white));
            painter.drawEllipse(dotCentre(index), 6, 6);
        }
    }
};

}  // namespace

int main(int argc, char **argv)
{
    applyTestEnvironment();
    // Set before QApplication is constructed, since Qt picks its platform plugin there. The
    // picture is grabbed from the screen, which needs a real X display.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    vl_installApplicationStyle();
    const QString output = galleryOutputFolder("CommitPopoverGallery");
    if (output.isNull())
        return 2;

    int failures = 0;
    {
        // Declared first in this scope, so the folder outlives the repository and the controller
        // that are created after it.
        TempDir temp;
        const GitFixture work = GitFixture::init(temp.filePath(QStringLiteral("vantrel")));
        work.commit(QStringLiteral("First"), {{QStringLiteral("README.md"), "# Vantrel\n"}});
        const VLRepositoryPtr repository = VLRepository::create(QUrl::fromLocalFile(work.path()));

        // 10920 seconds, or three hours and two minutes, before now. Counting back from the
        // present keeps the commit's age the same on each run.
        const QDateTime written = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600 - 120);
        const VLGitSignatureValue author{QStringLiteral("Mona Lindqvist"), QStringLiteral("mona@example.com"), written,
                                         60};
        // Built by hand with made-up SHAs, so it is not the commit made in the fixture. The
        // repository is there for the view model to hold.
        const auto commit = VLComparisonGraphCommit::make(
            QStringLiteral("3f9c2a17be54d0c81e6a4f2b9d7e05c1a8b6f403"),
            {QStringLiteral("0c81e6a4f2b9d7e05c1a8b6f4033f9c2a17be54d")}, written,
            QStringLiteral("Draw the synced marker above the last pushed commit"), QString(), author, author);
        const VLCommitViewModelPtr model =
            VLCommitViewModel::create(commit, repository, rx::Signal<bool>::just(false), nullptr);

        auto *window = new LaneStrip;
        window->setWindowTitle(QStringLiteral("Comparison graph"));
        window->resize(560, 260);
        window->move(200, 120);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowExposed(window, 5000)) {
            std::cerr << "FAIL commit-popover: the window did not appear\n";
            return 1;
        }
        VLCommitPopoverViewController controller;
        const QPoint dot = window->dotCentre(5);
        // A 10 by 10 square around the dot, in the window's own coordinates: with a height of 260
        // the dot is at (360, 130) and the square starts at (355, 125).
        const QRect square(dot.x() - 5, dot.y() - 5, 10, 10);
        QCursor::setPos(window->mapToGlobal(dot));
        // The subscription is kept in a variable so that it can be disposed after the picture has
        // been taken.
        const rx::Disposable showing = controller.showCommit(model, square, window, Qt::BottomEdge).subscribe();
        auto *attribution = controller.cellView()->findChild<QLabel *>(QStringLiteral("attribution"));
        // A timeout here is reported but not counted as a failure; the picture is still taken and
        // shows what was there.
        if (!waitUntil([attribution] { return !attribution->text().isEmpty(); }, 5))
            std::cerr << "the attribution did not arrive\n";
        QTest::qWait(300);  // the last paint lands

        // The popover can be a top-level window of its own, reaching outside the strip. The area
        // grows to hold both frames, plus a margin of 10 pixels.
        QRect area = window->frameGeometry();
        if (controller.popover() && controller.popover()->window())
            area = area.united(controller.popover()->window()->frameGeometry());
        area.adjust(-10, -10, 10, 10);
        // Window id 0 stands for the whole screen, so both windows land in one picture. Grabbing
        // the strip by its own id would leave out a separate popover window.
        const QPixmap picture = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (!saveGalleryPicture(picture, output, QStringLiteral("commit-popover")))
            ++failures;
        // The popover is anchored to the window, so the showing ends before the window is deleted.
        showing.dispose();
        delete window;
    }
    std::cout << (failures == 0 ? "1 passed, 0 failed\n" : "0 passed, 1 failed\n");
    return failures == 0 ? 0 : 1;
}
