// The two-factor code sheets that sign-ins ask for, shown offscreen.

#include "APIServer.h"
#include "APIUser.h"
#include "Accounts/VLTwoFactorAuthenticationViewModel.h"
#include "QRVTwoFactorAuthenticationCodeSheetController.h"
#include "QRVWindowController.h"
#include "SignIn/VLTwoFactorSheetPresenter.h"
#include "Waiting.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Walks every top-level window of the process and keeps those whose controller casts to a code
// sheet, so the test's own host window drops out. A hidden sheet that is not yet deleted is not
// counted.
QList<QRVTwoFactorAuthenticationCodeSheetController *> shownSheets()
{
    QList<QRVTwoFactorAuthenticationCodeSheetController *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *sheet = qobject_cast<QRVTwoFactorAuthenticationCodeSheetController *>(
            QRVWindowController::controllerOfWindow(window));
        if (sheet && window->isVisible())
            shown << sheet;
    }
    return shown;
}

// Gives null when the sheet's view model is of another type, so callers test the result before
// they compare users.
APIUserPtr userOfSheet(QRVTwoFactorAuthenticationCodeSheetController *sheet)
{
    const auto model = std::dynamic_pointer_cast<VLTwoFactorAuthenticationViewModel>(sheet->viewModel());
    return model ? model->user() : nullptr;
}

}  // namespace

TEST(TwoFactorSheets, RequestsForOneUserShowOneSheetAndAnotherUsersWaitsForIt)
{
    QWidget window;
    window.resize(500, 300);
    window.show();
    const APIServer server = APIServer::dotComServer();
    const APIUserPtr octocat = APIUser::userWithRawLogin(QStringLiteral("octocat"), server);
    // A separate object for the same login and server: matching by pointer alone would not
    // recognise the repeat.
    const APIUserPtr again = APIUser::userWithRawLogin(QStringLiteral("octocat"), server);
    const APIUserPtr hubot = APIUser::userWithRawLogin(QStringLiteral("hubot"), server);
    VLTwoFactorSheetPresenter &presenter = VLTwoFactorSheetPresenter::shared();
    // The presenter is shared by the whole process, so the final count is compared with this one
    // and not with zero.
    const size_t subscriptionsBefore = presenter.subscriptionCount();

    presenter.showSheet(octocat, QStringLiteral("pw"), 0, &window);
    ASSERT_TRUE(waitUntil([] { return shownSheets().size() == 1; }));
    presenter.showSheet(again, QStringLiteral("pw"), 0, &window);
    presenter.showSheet(hubot, QStringLiteral("pw"), 0, &window);
    // Gives a wrongly stacked sheet the chance to appear before the count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(shownSheets().size(), 1) << "neither the same user's request nor another user's stacks a sheet";

    QTest::mouseClick(shownSheets().first()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = shownSheets();
        // A count of one also holds while the first sheet is still open; the user tells the two
        // apart.
        return shown.size() == 1 && userOfSheet(shown.first()) && userOfSheet(shown.first())->isEqual(*hubot);
    })) << "the other user's sheet follows once the first has closed";
    QTest::mouseClick(shownSheets().first()->cancelButton(), Qt::LeftButton);
    // No third sheet follows, so octocat's repeated request was not queued behind hubot's.
    ASSERT_TRUE(waitUntil([] { return shownSheets().isEmpty(); }));
    EXPECT_EQ(presenter.currentSheet(), nullptr);
    EXPECT_EQ(presenter.subscriptionCount(), subscriptionsBefore) << "closed sheets' subscriptions were kept";
}
