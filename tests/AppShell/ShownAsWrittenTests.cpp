// Texts that come from a repository, git, a server or a folder the user chose, shown on the
// program's screens: each shows them as written, never as rich text (where "<img src=…>" would
// load a local picture and tags would restyle or hide the rest).

#include "AppShell/VantrelAppDelegate.h"
#include "AppShell/VLApplication.h"
#include "MainWindow/VLErrorSheetController.h"
#include "APIRepository.h"
#include "APIServer.h"
#include "Changes/VLMostRecentCommitViewController.h"
#include "Changes/VLMostRecentCommitViewModel.h"
#include "Commits/VLCommitDetailCellView.h"
#include "Commits/VLCommitDetailViewModel.h"
#include "Commits/VLCommitViewModel.h"
#include "Commits/VLComparisonGraphCommit.h"
#include "Diff/VLDiffHeaderCellView.h"
#include "Diff/VLDiffHeaderViewModel.h"
#include "Diff/VLDiffListItem.h"
#include "GitFixture.h"
#include "History/VLCommitPopoverViewController.h"
#include "MainWindow/VLMainWindowModel.h"
#include "OpenRepositoryTestSupport.h"
#include "QRVTwoFactorAuthenticationCodeSheetController.h"
#include "QRVWindowController.h"
#include "RepositoryList/VLCloneProgressViewController.h"
#include "RepositoryList/VLCloneProgressViewModel.h"
#include "RepositoryList/VLCreateRepositoryViewController.h"
#include "RepositoryList/VLCreateRepositoryViewModel.h"
#include "RepositoryList/VLMissingRepositoryViewController.h"
#include "RepositoryList/VLMissingRepositoryViewModel.h"
#include "SavedState/VLUserDefaults.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Views/VLErrorPresentation.h"
#include "Views/VLNotificationView.h"
#include "Views/VLPopover.h"
#include "Waiting.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The slash in "</b>" matters wherever this text is used in a path: "gone/" + markup splits into a
// folder "<b>x<" and a last part "b><img src=x.png>". The screens that show a folder or file name
// rely on that split.
const QString markup = QStringLiteral("<b>x</b><img src=x.png>");

// Whether the label shows a text holding `expected` as written: plain, or automatic with a text
// that Qt does not take for rich text.
::testing::AssertionResult showsAsWritten(const QLabel *label, const QString &expected)
{
    // Callers pass the result of findChild() straight in, so a label that was renamed or never
    // made gives a failed check and not a crash.
    if (!label)
        return ::testing::AssertionFailure() << "no label";
    // text() returns the string the label was given, not what it paints, so a text escaped to
    // "&lt;b&gt;" fails here even though it would look right on screen. A longer text around the
    // expected one is accepted.
    if (!label->text().contains(expected))
        return ::testing::AssertionFailure() << "the label reads \"" << label->text().toStdString() << "\"";
    // Under AutoText a QLabel picks its format by this same Qt test on its whole text, so the
    // check has to use the full text and not just the expected part.
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich)
        return ::testing::AssertionFailure() << "\"" << label->text().toStdString() << "\" is shown as rich text";
    return ::testing::AssertionSuccess();
}

// Whether a tool tip shows a text holding `expected` as written (Qt reads a tool tip that looks
// like markup as rich text).
::testing::AssertionResult toolTipShowsAsWritten(const QString &toolTip, const QString &expected)
{
    QString shown = toolTip;
    // Escaping is accepted here, unlike in a label. A tip of "&lt;b&gt;x&lt;/b&gt;" counts as rich
    // text and its document reads "<b>x</b>", which passes; a raw "<b>x</b>" also counts as rich
    // text but its document reads "x", which fails.
    if (Qt::mightBeRichText(toolTip)) {
        QTextDocument document;
        document.setHtml(toolTip);
        shown = document.toPlainText();
    }
    if (!shown.contains(expected))
        return ::testing::AssertionFailure()
            << "the tool tip \"" << toolTip.toStdString() << "\" shows \"" << shown.toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

// The message box now open whose text is `text`, at the top level or in `window`.
QMessageBox *openMessageBox(const QString &text)
{
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        // Boxes that are hidden or already closed are skipped. With two open boxes of the same
        // text, whichever allWidgets() lists first is returned, so a caller must remove its box
        // before the next one with that text is opened.
        if (box && box->isVisible() && box->text() == text)
            return box;
    }
    return nullptr;
}

// Checks a message box's text and informative text, then closes it.
void expectMessageBoxShowsAsWritten(const QString &text, const QString &informative)
{
    QMessageBox *box = nullptr;
    // The box may open only after events have run, so this polls and keeps the pointer found by
    // the last poll. A failed ASSERT returns from this helper alone; the calling screen goes on.
    ASSERT_TRUE(waitUntil([&] { return (box = openMessageBox(text)) != nullptr; }))
        << "no message box reads " << text.toStdString();
    // These object names are the ones Qt gives to the labels inside a QMessageBox. If a label has
    // another name, findChild() gives null and the check fails with "no label".
    EXPECT_TRUE(showsAsWritten(box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")), text)) << "its text";
    // Only a null string skips this check. An empty one that is not null still requires the
    // informative label to exist.
    if (!informative.isNull()) {
        EXPECT_TRUE(showsAsWritten(box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")), informative))
            << "its informative text";
    }
    // The box must be gone before the next screen runs: both error alerts use the markup as their
    // text, so a leftover box from the first would be found in place of the second. QMessageBox
    // can ignore close() when it has no escape button, so the delete is what guarantees it.
    box->close();
    delete box;
}

// The two-factor sheet's view model: a server whose host name and refusal are the markup.
struct ServerTwoFactorModel final : QRVTwoFactorAuthenticationViewModel {
    rx::Property<QString> code;
    rx::Property<qint64> mediumValue{0};
    rx::Property<QString> host{markup};
    rx::Command<rx::Unit, QVariant> authenticate{[](const rx::Unit &) { return rx::Signal<QVariant>::empty(); }};
    // Each execution fails at once, with the markup as the failure reason and no description, so
    // the sheet's error label can match the markup only if it takes its text from that reason.
    rx::Command<rx::Unit, QVariant> resend{[](const rx::Unit &) {
        return rx::Signal<QVariant>::error(
            Error(QStringLiteral("Server"), 1, {{ErrorLocalizedFailureReasonKey, markup}}));
    }};

    const rx::Property<QString> &authenticationCode() const override { return code; }
    const rx::Property<qint64> &medium() const override { return mediumValue; }
    const rx::Property<QString> &serverHost() const override { return host; }
    rx::Command<rx::Unit, QVariant> authenticateCommand() const override { return authenticate; }
    // The test executes the member directly while the sheet holds the command returned here, so
    // the copy has to report the same errors as the original.
    rx::Command<rx::Unit, QVariant> resendCodeCommand() const override { return resend; }
};

// Holds what the screens share: stores and a repository in a temporary folder, preferences kept in
// memory, and a window to present on. It is set up once for the whole test, so whatever one screen
// leaves behind is still there for the next.
class ShownAsWrittenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stores = OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
        // The manager is built on the tracker from the stores, so the stores have to be made
        // first.
        cloning = VLCloningRepositoriesManager::create(stores.repositoryTracker);
        preferences->setDefaultLocalPath(temp.filePath(QStringLiteral("projects")));
        fixture = GitFixture::init(temp.filePath(QStringLiteral("work")));
        fixture.commit(QStringLiteral("First"), {{QStringLiteral("README"), "hello\n"}});
        repository = VLRepository::create(QUrl::fromLocalFile(fixture.path()));
        host.window()->resize(600, 400);
        // The window is shown before any screen runs, since the popover, the error sheet and some
        // of the alerts are presented over it.
        host.window()->show();
    }

    // A commit whose summary and author are the markup.
    VLCommitViewModelPtr markedUpCommit() const
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The hash is forty "a" characters, the length of a SHA-1, and names no commit made in the
        // fixture's repository. Only the author's name carries the markup; the e-mail address is
        // ordinary.
        const auto commit =
            VLComparisonGraphCommit::make(QString(40, QLatin1Char('a')), {}, now, markup, QString(),
                                          VLGitSignatureValue{markup, QStringLiteral("x@example.com"), now, 0});
        return VLCommitViewModel::create(commit, repository, rx::Signal<bool>::just(false), nullptr);
    }

    // Declared first and so destroyed last: the stores, the fixture and the repository all have
    // paths inside this folder.
    TempDir temp;
    OpenRepositoryTestStores stores;
    std::shared_ptr<VLCloningRepositoriesManager> cloning;
    std::shared_ptr<UserDefaults> store = std::make_shared<VLInMemoryUserDefaults>();
    // Members are initialised in the order they are declared, so the store must stay above this
    // line.
    std::shared_ptr<VLUserDefaults> preferences = std::make_shared<VLUserDefaults>(store);
    GitFixture fixture{QString()};
    VLRepositoryPtr repository;
    QRVWindowController host;
};

}  // namespace

// Goes through a table of screens, each building its own controller or view, feeding it the markup
// and checking the labels. The lambdas return void so that ASSERT can be used in them; a failed
// ASSERT ends that screen only and the loop goes on to the rest.
TEST_F(ShownAsWrittenTest, EveryScreenShowsTextsFromOutsideAsWritten)
{
    // This command and the next complete without doing anything; they are here because the missing
    // repository's view model takes them.
    const VLMainWindowModel::RemoveRepositoryCommand remove(
        [](const VLRepositoryPtr &) { return rx::Signal<rx::Unit>::empty(); });
    const VLMainWindowModel::TrackRepositoryCommand track(
        [](const QUrl &) { return rx::Signal<VLRepositoryPtr>::empty(); });
    // The markup is both the description and the recovery suggestion, so it reaches the title and
    // the message of the sheet as well as the text and informative text of the alerts.
    const Error error(QStringLiteral("Test"), 1,
                      {{ErrorLocalizedDescriptionKey, markup}, {ErrorLocalizedRecoverySuggestionKey, markup}});

    const struct {
        const char *screen;
        std::function<void()> show;
    } screens[] = {
        {"the commit popover: summary and author",
         [&] {
             const VLCommitViewModelPtr commit = markedUpCommit();
             VLCommitPopoverViewController popover(nullptr, rx::Scheduler::mainThread());
             // The subscription is kept so that the popover's showing can be ended explicitly once
             // the labels have been checked.
             const rx::Disposable showing =
                 popover.showCommit(commit, QRect(10, 10, 10, 10), host.window(), Qt::BottomEdge).subscribe();
             EXPECT_TRUE(showsAsWritten(popover.cellView()->findChild<QLabel *>(QStringLiteral("summary")), markup));
             auto *attribution = popover.cellView()->findChild<QLabel *>(QStringLiteral("attribution"));
             ASSERT_NE(attribution, nullptr);
             // The summary is checked at once, but the attribution may be filled in later, so its
             // text is awaited before its format is judged.
             EXPECT_TRUE(waitUntil([attribution] { return attribution->text().contains(markup); }))
                 << attribution->text().toStdString();
             EXPECT_TRUE(showsAsWritten(attribution, markup));
             showing.dispose();
         }},
        {"the diff header: the file's path",
         [&] {
             // The whole path must stand in the label unbroken: tags put around "docs/" to style
             // the folder would make the check fail.
             const QString path = QStringLiteral("docs/") + markup;
             VLDiffHeaderCellView cell;
             cell.setObjectValue(std::make_shared<VLDiffHeaderListItem>(std::make_shared<VLDiffHeaderViewModel>(
                 path, rx::Signal<VLGraphicalDiffstatViewModelPtr>::just(nullptr))));
             EXPECT_TRUE(showsAsWritten(cell.pathLabel(), path));
         }},
        {"the clone progress: the hosted repository's name and the server's progress lines",
         [&] {
             // The local folder has the plain name "website", so markup in the title can only have
             // come from the hosted repository's name.
             const auto cloned =
                 VLRepository::create(QUrl::fromLocalFile(temp.filePath(QStringLiteral("clones/website"))));
             auto hosted = std::make_shared<APIRepository>();
             hosted->setOwnerLogin(QStringLiteral("me"));
             hosted->setName(markup);
             hosted->setServer(APIServer::dotComServer());
             cloned->setVantrelRepository(hosted);
             const rx::Subject<VLCloningRepositoriesManager::CloneProgress> progress;
             // The clone is made active in the same manager the view model is given next, with a
             // subject in place of a real clone, so the test sends each progress line itself.
             const rx::Disposable following =
                 cloning->activeCloneExecutionSignal(cloned, progress.signal()).subscribe([](const auto &) {});
             const auto model = VLCloneProgressViewModel::create(cloned, cloning);
             VLCloneProgressViewController controller(model);
             // No window hosts this controller, so the test makes the calls itself, the view first
             // and then its appearance.
             controller.view();
             controller.viewWillAppear(false);
             EXPECT_TRUE(waitUntil([&] { return controller.titleLabel()->text().contains(markup); }));
             EXPECT_TRUE(showsAsWritten(controller.titleLabel(), markup));
             // The markup stands in the middle of the line, as a server's text would. arg()
             // replaces only "%1"; the percent sign after 50 is not followed by a digit and stays.
             const QString line = QStringLiteral("remote: %1 Receiving objects:  50% (1/2)").arg(markup);
             progress.sendNext({0.5, line});
             EXPECT_TRUE(waitUntil([&] { return controller.descriptionLabel()->text() == line; }));
             EXPECT_TRUE(showsAsWritten(controller.descriptionLabel(), line));
             // Ends the clone before the subscription is dropped, as the next screen uses the same
             // manager.
             progress.sendCompleted();
             following.dispose();
         }},
        {"the missing repository: the folder's name and path",
         [&] {
             // This folder is never created. Its last part is "b><img src=x.png>", because the
             // markup's own slash splits it, so the title is checked for the img tag alone and the
             // path for the whole markup.
             const QString gone = temp.filePath(QStringLiteral("gone/") + markup);
             const auto missing = VLRepository::create(QUrl::fromLocalFile(gone));
             const auto model = VLMissingRepositoryViewModel::create(missing, cloning, remove, track, preferences);
             VLMissingRepositoryViewController controller(model);
             controller.view();
             controller.viewWillAppear(false);
             EXPECT_TRUE(showsAsWritten(controller.titleLabel(), QStringLiteral("<img src=x.png>")));
             EXPECT_TRUE(showsAsWritten(controller.pathLabel(), markup));
         }},
        {"the error sheet: the error's title and message",
         [&] {
             VLErrorSheetController sheet(&host);
             const rx::Disposable shown = sheet.presentWithError(error).subscribe();
             // The sheet must be up as soon as the signal is subscribed to; there is no wait here.
             ASSERT_TRUE(sheet.isVisible());
             EXPECT_TRUE(showsAsWritten(sheet.titleTextField(), markup));
             // toPlainText() gives the text left after any parsing, so tags that had been read as
             // HTML would be missing from it.
             EXPECT_TRUE(sheet.descriptionTextView()->toPlainText().contains(markup))
                 << sheet.descriptionTextView()->toPlainText().toStdString();
             sheet.close();
         }},
        {"the application's error alert",
         [&] {
             VLApplication::presentError(error);
             expectMessageBoxShowsAsWritten(markup, markup);
         }},
        {"a view's error alert",
         [&] {
             vl_presentErrorInMessageBox(host.window(), error);
             expectMessageBoxShowsAsWritten(markup, markup);
         }},
        {"the login-required alert: the server's message",
         [&] {
             // The delegate works on the fixture's stores and in-memory preferences, with
             // background services switched off, so that launching it here stays within the test.
             VantrelAppDelegate::Environment environment;
             environment.stateManager = stores.stateManager;
             environment.repositoryTracker = stores.repositoryTracker;
             environment.userDefaults = store;
             environment.preferences = preferences;
             environment.scheduler = rx::Scheduler::mainThread();
             environment.startsBackgroundServices = false;
             VantrelAppDelegate delegate(environment);
             delegate.applicationWillFinishLaunching();
             // The command's input is the server's message. It belongs in the informative text,
             // under a fixed title.
             delegate.loginRequiredCommand().execute(markup).subscribe();
             expectMessageBoxShowsAsWritten(QStringLiteral("Log in required"), markup);
         }},
        {"the revert confirmation: the commit's summary",
         [&] {
             const VLPasteboardCommand copySHA([](QClipboard *const &) { return rx::Signal<QString>::empty(); });
             const auto detail = VLCommitDetailViewModel::create(markedUpCommit(), repository, copySHA,
                                                                 [](const QUrl &) { return true; });
             // The first call returns the confirmation function and the second runs it. The
             // callback passed last is empty, so nothing would be reverted whatever the box
             // answered.
             VLCommitDetailCellView::defaultRevertConfirmation()(host.window(), detail, [] {});
             expectMessageBoxShowsAsWritten(QStringLiteral("Are you sure you want to revert this commit?"), markup);
         }},
        {"a notification",
         [&] {
             VLNotificationView notification;
             notification.setLabel(markup);
             EXPECT_TRUE(showsAsWritten(notification.labelField(), markup));
         }},
        {"the create tab: the typed path's tool tip",
         [&] {
             const auto model = VLCreateRepositoryViewModel::create(
                 [](const QUrl &) { return rx::Signal<QVariant>::empty(); }, stores.repositoryTracker, preferences);
             VLCreateRepositoryViewController controller(model);
             controller.view();
             // The folder part keeps the markup; the name part becomes a folder-safe name.
             model->setLocalPathText(temp.filePath(QStringLiteral("projects/")) + markup);
             const QString shown = model->localPath().get().text;
             // Guards the next check: if the model had cleaned the folder part too, the tool tip
             // would hold no markup and would pass without proving anything. The typed text ends
             // in "/<b>x</b><img src=x.png>", so "<b>x<" is a folder and the rest is the name.
             ASSERT_TRUE(shown.contains(QStringLiteral("/<b>x</"))) << shown.toStdString();
             EXPECT_TRUE(toolTipShowsAsWritten(controller.pathTextField()->toolTip(), shown));
         }},
        {"the most recent commit: its summary and tool tip",
         [&] {
             const VLUndoCommitCommand undo(
                 [](const rx::Unit &) { return rx::Signal<VLUndoneCommitMessage>::empty(); });
             // Takes the plain commit out of the view model, as this screen is fed with shared
             // commits and makes its own texts from them.
             auto model = std::make_shared<VLMostRecentCommitViewModel>(
                 rx::Signal<VLSharedComparisonGraphCommits>::just(vl_shareCommits({markedUpCommit()->commit()})), undo);
             VLMostRecentCommitViewController controller(model);
             controller.view();
             ASSERT_TRUE(waitUntil([&] { return controller.commitMessageLabel()->text() == markup; }));
             EXPECT_TRUE(showsAsWritten(controller.commitMessageLabel(), markup));
             EXPECT_TRUE(toolTipShowsAsWritten(controller.commitMessageLabel()->toolTip(), markup));
         }},
        {"the two-factor sheet: the server's host name and refusal",
         [&] {
             auto model = std::make_shared<ServerTwoFactorModel>();
             QRVTwoFactorAuthenticationCodeSheetController sheet(model);
             // Called for its effect, before the sheet's fields are read; the returned window is
             // not used.
             sheet.window();
             EXPECT_TRUE(showsAsWritten(sheet.hostField(), markup));
             // Executed on the model and not through a button, so this covers how the sheet shows
             // a refusal, not how it sends the request.
             model->resend.execute().subscribe();
             EXPECT_TRUE(waitUntil([&] { return sheet.errorLabel()->text() == markup; }));
             EXPECT_TRUE(showsAsWritten(sheet.errorLabel(), markup));
         }},
    };
    for (const auto &screen : screens) {
        // Adds the screen's name to every failure reported inside its lambda, including those from
        // the shared helpers, whose own line would not tell which screen failed.
        SCOPED_TRACE(screen.screen);
        screen.show();
    }
}
