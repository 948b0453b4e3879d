// Shows the changes pane in the changeset split view on real repositories, in real windows, and saves
// a picture of each state: a text diff, the composer with misspelt words, a file with some lines
// picked, an image diff, a conflicted file and a text too large to diff among files of every status; and the composer's completion list of users, issues
// and emoji. Fails when a window did not appear or a picture is blank. Run under xvfb-run by the
// "screenshot" test; look at the pictures in build/screenshots/.
//
//   ChangesGallery --output DIR

#include "ChangesModelTestSupport.h"

#include "APIIssue.h"
#include "APIUser.h"
#include "Accounts/VLIssuesCache.h"
#include "Accounts/VLVantrelUserCache.h"
#include "Changes/VLAutocompleteFieldEditor.h"
#include "Changes/VLAutocompleteTextField.h"
#include "Changes/VLChangesetViewController.h"
#include "Changes/VLChangesViewController.h"
#include "Changes/VLChangedFileListViewController.h"
#include "Changes/VLChangedFileTableModel.h"
#include "Changes/VLCommitMessageViewController.h"
#include "Changes/VLConflictedFileCellView.h"
#include "Commits/VLComparisonGraphCommit.h"
#include "Diff/VLImageDiffView.h"
#include "Diff/VLTextDiffView.h"
#include "Dispatch/DispatchQueue.h"
#include "Style/VLApplicationStyle.h"
#include "TestEnvironment.h"
#include "Views/VLNonInterpolatingImageView.h"
#include "Views/VLPopover.h"
#include "Views/VLSpellCheckHighlighter.h"

#include "BlankPicture.h"
#include "Waiting.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <iostream>

namespace {

// One repository with its changes model, the pane and the changeset split view in a window.
struct World {
    // Comes first because the fixture's initialiser below needs its path. It is also destroyed
    // last, after the repository, model and window that work in the folder.
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("vantrel-desktop")));
    VLRepositoryPtr repository;
    // Each subject keeps its latest value for late subscribers. The constructor can therefore send
    // the values before open() creates the model that listens to them.
    rx::ReplaySubject<VLComparisonGraphCommits> localCommits{1};
    rx::ReplaySubject<std::optional<VLGitBranch>> currentBranch{1};
    rx::ReplaySubject<QString> branchName{1};
    rx::ReplaySubject<APIUserPtr> user{1};
    std::shared_ptr<UserDefaults> store = std::make_shared<VLInMemoryUserDefaults>();
    VLChangesViewModelPtr model;
    std::shared_ptr<VLChangesViewController> pane;
    std::unique_ptr<VLChangesetViewController> changeset;
    QWidget window;

    World()
    {
        fixture.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Mona Lisa")});
        fixture.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("mona@example.com")});
        localCommits.sendNext({});
        currentBranch.sendNext(std::nullopt);
        branchName.sendNext(QStringLiteral("main"));
        user.sendNext(nullptr);
    }
    // Tears down in the reverse order of open(): the split view first, then the pane it shows,
    // then the model both read. Draining the main queue last lets work that is already posted run
    // while the remaining members still exist.
    ~World()
    {
        // Null when open() was never called; there is then no appearance to undo.
        if (changeset) {
            changeset->viewWillDisappear(false);
            changeset->viewDidDisappear(false);
        }
        changeset.reset();
        pane.reset();
        model.reset();
        drainMainThread();
    }

    // Builds the model, pane and split view over the fixture's repository. The shots first bring
    // the working copy into the state to be shown and then call this, once for each World, since a
    // widget accepts only one layout.
    void open(const QString &title)
    {
        repository = VLRepository::create(QUrl::fromLocalFile(fixture.path()));
        VLChangesViewModel::Inputs inputs;
        inputs.repository = repository;
        inputs.localCommitsSignal = localCommits.signal().map(&vl_shareCommits);
        inputs.currentBranchSignal = currentBranch.signal();
        inputs.currentBranchNameSignal = branchName.signal();
        // A signal that never sends stands for inputs the pictures do not need. The sync command
        // completes at once without doing anything.
        inputs.branchesSignal = rx::Signal<std::vector<VLGitBranch>>::never();
        inputs.usageTracker = countingUsageTracker();
        inputs.syncCommand = [] { return rx::Signal<rx::Unit>::empty(); };
        inputs.userSignal = user.signal();
        inputs.becameActiveSignal = rx::Signal<rx::Unit>::never();
        VLChangesViewModel::Environment environment;
        environment.store = store;
        // Preferences and model share one store in memory, so nothing is read from or left in the
        // user's own settings.
        environment.preferences = std::make_shared<VLUserDefaults>(store);
        // Empty handlers keep a shot from opening other programs.
        environment.revealFile = [](const QUrl &) {};
        environment.openFile = [](const QUrl &) {};
        model = VLChangesViewModel::create(inputs, environment);
        pane = std::make_shared<VLChangesViewController>(model);
        changeset =
            std::make_unique<VLChangesetViewController>(VLChangesViewController::selectedListItemsSignal(model));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(changeset->view());
        // The pane is set before the appearance calls, so it is in place when the split view is
        // told that it appears. These calls are made by hand and have their counterparts in the
        // destructor.
        changeset->setSourceViewController(pane);
        changeset->viewWillAppear(false);
        changeset->viewDidAppear(false);
        window.setWindowTitle(title);
        window.resize(1180, 740);
    }
    // Asks for the exact number of files, so an unexpected extra file keeps this false just as a
    // missing one does. A snapshot number of 0 also counts as not listed, whatever the keys say.
    bool listed(int count) const
    {
        return model->snapshot().get()->number() > 0 && model->sortedChangedFileKeys().get().size() == count;
    }
    // A key is the path, a space, an arrow and a space, with nothing behind it for the files
    // selected here. Its position among the sorted keys serves as the table row. A path that is
    // not listed gives -1, so callers wait for listed() first.
    void select(const QString &path)
    {
        const int row = int(model->sortedChangedFileKeys().get().indexOf(path + QStringLiteral(" \u2192 ")));
        QTableView *table = pane->fileListViewController()->tableView();
        table->selectRow(row);
    }
    // Null while the split view holds no text diff, so the ready checks test it before asking for
    // its height.
    VLTextDiffView *textDiff() { return changeset->view()->findChild<VLTextDiffView *>(); }
};

QByteArray parserBefore()
{
    return "#include \"parser.h\"\n\n#include <stdlib.h>\n#include <string.h>\n\n"
           "static int is_space(char c)\n{\n    return c == ' ' || c == '\\t';\n}\n\n"
           "int parse_line(const char *line, struct entry *entry)\n{\n    const char *cursor = line;\n"
           "    while (is_space(*cursor))\n        cursor++;\n    if (*cursor == '#')\n        return 0;\n"
           "    entry->key = strdup(cursor);\n    return 1;\n}\n";
}

// Changes lines near the top, middle and end of parserBefore(), so the diff has several places to
// show. It also drops the final newline. The partial-file shot searches this text for "ctype" and
// "is_blank(char", so those two must stay.
QByteArray parserAfter()
{
    return "#include \"parser.h\"\n\n#include <ctype.h>\n#include <stdlib.h>\n#include <string.h>\n\n"
           "static int is_blank(char c)\n{\n    return c == ' ' || c == '\\t' || c == '\\r';\n}\n\n"
           "int parse_line(const char *line, struct entry *entry)\n{\n    const char *cursor = line;\n"
           "    while (is_blank(*cursor))\n        cursor++;\n    if (*cursor == '#' || *cursor == ';')\n        "
           "return 0;\n"
           "    entry->key = strndup(cursor, strcspn(cursor, \"=\"));\n    entry->value = strdup(strchr(cursor, '=') + "
           "1);\n"
           "    return 1;\n}";
}

// Leaves three files to list: two edited and one new in docs. The Makefile is committed but not
// touched, so it does not count. Callers wait for listed(3), and a file added here changes that
// number.
void makeTextChanges(World &world)
{
    world.fixture.commit(QStringLiteral("Initial commit"),
                         {{QStringLiteral("src/parser.c"), parserBefore()},
                          {QStringLiteral("README.md"), "# Parser\n\nReads settings files.\n"},
                          {QStringLiteral("Makefile"), "all:\n\tcc -o parser src/parser.c\n"}});
    world.fixture.writeFile(QStringLiteral("src/parser.c"), parserAfter());
    world.fixture.writeFile(QStringLiteral("README.md"),
                            "# Parser\n\nReads settings files, one key and value a line.\n");
    world.fixture.writeFile(QStringLiteral("docs/format.md"), "# Format\n\nkey=value\n; comment\n# comment\n");
}

// The text changes with the parser's diff shown and the summary typed.
void showParserChanges(World &world, const QString &summary)
{
    makeTextChanges(world);
    world.open(QStringLiteral("Changes"));
    // The result is not used: if the files do not come within the time, the shot's own ready check
    // fails and reports it.
    waitUntil([&] { return world.listed(3); }, 10);
    world.select(QStringLiteral("src/parser.c"));
    world.pane->commitSummaryField()->setText(summary);
}

QByteArray logoPNG()
{
    QImage image(320, 200, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared first. The shape starts 20 pixels in
    // from each side, which leaves a transparent border around it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(52, 120, 246));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(20, 20, 280, 160), 30, 30);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(110, 100), 40, 40);
    painter.drawRect(QRectF(170, 70, 90, 60));
    // Ends the painting before the image is saved, as an active painter may still hold unfinished
    // work on it.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The hosted counterpart's open issues, as the server would list them.
class GalleryIssues : public VLIssuesProvider {
public:
    // Ignores the state filter and the date and gives the same three issues each time. Their
    // numbers 12, 17 and 121 all begin with the 1 typed in "Fix #1".
    rx::Signal<VLFetchedIssues> fetchIssuesForRepository(const APIRepository &repository, APIIssueStateFilter,
                                                         const QDateTime &) const override
    {
        VLFetchedIssues fetched;
        const std::pair<int, const char *> issues[] = {{12, "Values after the equals sign are cut off"},
                                                       {17, "Semicolon comments are read as keys"},
                                                       {121, "Settings files with CRLF line ends"}};
        for (const auto &[number, title] : issues) {
            auto issue = std::make_shared<APIIssue>();
            // Keeps object identifiers distinct from issue numbers: issue 12 gets 1012.
            issue->setObjectID(QString::number(1000 + number));
            issue->setNumber(number);
            issue->setTitle(QString::fromUtf8(title));
            issue->setStateName(QStringLiteral("open"));
            // Taken from the repository asked about, so issue and repository belong to the same
            // server.
            issue->setServer(repository.server());
            fetched.issues.push_back(issue);
        }
        return rx::Signal<VLFetchedIssues>::just(fetched);
    }
};

APIUserPtr galleryUser(const QString &login, const QString &name, const APIServer &server)
{
    // Runs on across calls and is never reset, so no two users in the process share an identifier:
    // the first CompletionWorld uses 1 to 4, the second 5 to 8.
    static int id = 1;
    auto user = std::make_shared<APIUser>();
    user->setObjectID(QString::number(id++));
    user->setLogin(login);
    user->setName(name);
    user->setEmail(login + QStringLiteral("@example.com"));
    user->setServer(server);
    return user;
}

// The composer of a repository with a hosted counterpart in a window, its summary typed into.
struct CompletionWorld {
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("parser")));
    rx::ReplaySubject<std::shared_ptr<VLIssuesCache>> issuesCaches{1};
    rx::ReplaySubject<APIUserPtr> user{1};
    VLChangesViewModelPtr model;
    std::shared_ptr<VLCommitMessageViewController> composer;
    QWidget window;

    // Fills the caches and prepares the repository before it creates the model and composer, so
    // all completion sources have their data before a key is typed. Of the four users, john,
    // johanna and jojo fit the typed "@jo" and mona does not.
    CompletionWorld()
    {
        const APIServer server = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://vantrel.example")));
        auto hosted = std::make_shared<APIRepository>();
        hosted->setObjectID(QStringLiteral("42"));
        hosted->setServer(server);
        hosted->setOwnerLogin(QStringLiteral("mona"));
        hosted->setName(QStringLiteral("parser"));
        const auto users = VLVantrelUserCache::createMemoryStoreAndSeedWithUsers(
            {galleryUser(QStringLiteral("john"), QStringLiteral("John Appleseed"), server),
             galleryUser(QStringLiteral("johanna"), QStringLiteral("Johanna Berg"), server),
             galleryUser(QStringLiteral("jojo"), QStringLiteral("Jo Jordan"), server),
             galleryUser(QStringLiteral("mona"), QStringLiteral("Mona Lisa"), server)});
        const auto issues = std::make_shared<VLIssuesCache>(
            std::make_shared<GalleryIssues>(), QStringLiteral("gallery"), temp.filePath(QStringLiteral("issues")));
        // Blocks until the issues have been fetched, so the cache is filled before it is handed on
        // through the subject below.
        issues->refreshCacheWithRepository(*hosted).waitUntilCompleted();
        issuesCaches.sendNext(issues);
        user.sendNext(nullptr);

        fixture.commit(QStringLiteral("Initial commit"), {{QStringLiteral("README.md"), "# Parser\n"}});
        const VLRepositoryPtr repository = VLRepository::create(QUrl::fromLocalFile(fixture.path()));
        // Has to come before the model and composer are created, since the composer offers issues
        // only for a repository with a hosted counterpart.
        repository->setVantrelRepository(hosted);
        VLChangesViewModel::Inputs inputs;
        inputs.repository = repository;
        inputs.localCommitsSignal = rx::Signal<VLSharedComparisonGraphCommits>::just(vl_shareCommits({}));
        inputs.currentBranchSignal = rx::Signal<std::optional<VLGitBranch>>::just(std::nullopt);
        inputs.currentBranchNameSignal = rx::Signal<QString>::just(QStringLiteral("main"));
        inputs.branchesSignal = rx::Signal<std::vector<VLGitBranch>>::never();
        inputs.usageTracker = countingUsageTracker();
        inputs.syncCommand = [] { return rx::Signal<rx::Unit>::empty(); };
        inputs.userSignal = user.signal();
        inputs.issuesCacheSignal = issuesCaches.signal();
        inputs.becameActiveSignal = rx::Signal<rx::Unit>::never();
        VLChangesViewModel::Environment environment;
        environment.store = std::make_shared<VLInMemoryUserDefaults>();
        environment.preferences = std::make_shared<VLUserDefaults>(environment.store);
        environment.revealFile = [](const QUrl &) {};
        environment.openFile = [](const QUrl &) {};
        model = VLChangesViewModel::create(inputs, environment);
        composer = std::make_shared<VLCommitMessageViewController>(model, nullptr, users);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(composer->view());
        window.setWindowTitle(QStringLiteral("Commit"));
        window.resize(460, 200);
    }
    // The composer goes before the model it was given, and the queue is drained while the window
    // and temporary folder still exist.
    ~CompletionWorld()
    {
        composer.reset();
        model.reset();
        drainMainThread();
    }
    bool listShown() const
    {
        VLAutocompleteTextField *summary = composer->commitSummaryField();
        // The editor is null until the field is first edited, so this can be polled from the
        // moment the window opens.
        return summary->fieldEditor() && summary->fieldEditor()->isPopoverShown();
    }
};

}  // namespace

// Takes the pictures of the pane first and those of the completion lists after them, each in a
// world of its own. Returns 0 when all succeeded, 1 after a failure and 2 when there is no output
// folder.
int main(int argc, char **argv)
{
    // Runs before the application is created, because Qt reads its environment variables at that
    // point.
    applyTestEnvironment();
    QApplication application(argc, argv);
    vl_installApplicationStyle();
    const QString output = galleryOutputFolder("ChangesGallery");
    if (output.isNull())
        return 2;

    // One picture of the pane: make prepares the repository and opens the world, and ready is then
    // polled until the view has its content. As polling starts before the views exist, ready has
    // to cope with null pointers.
    struct Shot {
        QString name;
        std::function<void(World &)> make;
        std::function<bool(World &)> ready;
    };
    std::vector<Shot> shots;
    shots.push_back(
        {QStringLiteral("changes-text-diff"),
         [](World &world) { showParserChanges(world, QStringLiteral("Read values after the equals sign")); },
         [](World &world) { return world.textDiff() && world.textDiff()->height() > 100; }});
    // "aftr", "skiped" and "coment" are misspelt on purpose, to give both the summary and the
    // description something to underline.
    shots.push_back({QStringLiteral("changes-commit-spelling"),
                     [](World &world) {
                         showParserChanges(world, QStringLiteral("Read values aftr the equals sign"));
                         world.model->commitMessageViewModel()->commitDescription().set(
                             QStringLiteral("Lines without an equals sign are skiped, and ; starts a coment."));
                     },
                     [](World &world) {
                         // A spell checker that is still null can mark nothing, so a picture taken
                         // before both fields have one would lack the underlines.
                         const auto &composer = world.pane->commitMessageViewController();
                         return world.textDiff() && world.textDiff()->height() > 100
                             && composer->summarySpelling()->spellChecker()
                             && composer->descriptionSpelling()->spellChecker();
                     }});
    shots.push_back({QStringLiteral("changes-partial-file"),
                     [](World &world) {
                         makeTextChanges(world);
                         world.open(QStringLiteral("Changes"));
                         waitUntil([&] { return world.listed(3); }, 10);
                         world.select(QStringLiteral("src/parser.c"));
                         const auto file =
                             world.model->changedFilesByKey().value(QStringLiteral("src/parser.c \u2192 "));
                         (void)file->selectedLines();
                         // Waits for the file's first diff, since lines can be picked only from a
                         // diff that has been made.
                         const auto diff = file->latestDiff().take(1).first();
                         // Null when no diff came or when it is not a text diff. The loop below
                         // then runs over an empty list and picks nothing.
                         const auto text = diff ? std::dynamic_pointer_cast<VLTextDiffViewModel>(*diff) : nullptr;
                         VLTextDiffLineSet picked;
                         // Picks two added lines: the include of ctype.h and the head of is_blank.
                         // The call "is_blank(*cursor)" does not contain "is_blank(char" and stays
                         // out, so the file ends up partly selected.
                         for (const auto &line : text ? text->lines() : std::vector<VLTextDiffLineViewModelPtr>{})
                             if (line->isSelectable()
                                 && (line->content().contains(QLatin1String("ctype"))
                                     || line->content().contains(QLatin1String("is_blank(char"))))
                                 picked.insert(line);
                         file->selectLines(picked);
                     },
                     [](World &world) {
                         // Needs the partial selection as well as the diff, so the picture cannot
                         // show the file from before the lines were picked.
                         return world.textDiff() && world.textDiff()->height() > 100
                             && world.model->selectionState().get() == VLSelectionStateSome;
                     }});
    shots.push_back(
        {QStringLiteral("changes-image-diff"),
         [](World &world) {
             world.fixture.commit(QStringLiteral("Initial commit"), {{QStringLiteral("README.md"), "# Logo\n"}});
             world.fixture.writeFile(QStringLiteral("assets/logo.png"), logoPNG());
             world.fixture.writeFile(QStringLiteral("README.md"), "# Logo\n\n![Logo](assets/logo.png)\n");
             world.open(QStringLiteral("Changes"));
             // The two files are the new logo and the edited README. The logo sits in a folder of
             // its own and is listed by its full path.
             waitUntil([&] { return world.listed(2); }, 10);
             world.select(QStringLiteral("assets/logo.png"));
         },
         [](World &world) {
             auto *image = world.changeset->view()->findChild<VLImageDiffView *>();
             return image && !image->imageView()->image().isNull() && image->height() > 100;
         }});
    shots.push_back(
        {QStringLiteral("changes-large-file"),
         [](World &world) {
             world.fixture.commit(
                 QStringLiteral("Initial commit"),
                 {{QStringLiteral("README.md"), "# Readings\n"},
                  {QStringLiteral("import.py"), "import csv\n"},
                  {QStringLiteral("notes/old-plan.md"), "# Plan\n\nRead every sensor once a minute.\n"}});
             QByteArray readings = "sensor,time,celsius\n";
             for (int line = 1; line < 200000; ++line)
                 readings += "greenhouse-" + QByteArray::number(line % 4 + 1) + ",2026-12-16T"
                     + QByteArray::number(10 + line / 3600 % 10) + ":" + QByteArray::number(line / 60 % 60) + ":"
                     + QByteArray::number(line % 60).rightJustified(2, '0') + "," + QByteArray::number(18 + line % 7)
                     + "." + QByteArray::number(line % 10) + "\n";
             world.fixture.writeFile(QStringLiteral("data/readings.csv"), readings);
             world.fixture.writeFile(QStringLiteral("README.md"), "# Readings\n\nA day of greenhouse readings.\n");
             QFile::remove(world.fixture.filePath(QStringLiteral("import.py")));
             // Moves the file without changing its content, so Git reports one rename and not a
             // removal and an addition.
             world.fixture.git(
                 {QStringLiteral("mv"), QStringLiteral("notes/old-plan.md"), QStringLiteral("notes/plan.md")});
             // The length is given because the text contains null bytes; without it the array
             // would end after "SQLite format 3". The 20 bytes include the literal's closing null,
             // and the nulls make Git treat the file as binary.
             world.fixture.writeFile(QStringLiteral("data/readings.db"), QByteArray("SQLite format 3\0\x10\0\x01", 20));
             world.open(QStringLiteral("Changes"));
             // Five entries: the edited README, the removed import.py, the renamed plan and the
             // two new files in data. The limit is twice that of the other shots because of the
             // large file.
             waitUntil([&] { return world.listed(5); }, 20);
             world.select(QStringLiteral("data/readings.csv"));
         },
         [](World &world) {
             // Although the selected file is text, the view to wait for here is the image diff
             // view with a picture in it, as no text diff is shown for a file of this size.
             auto *image = world.changeset->view()->findChild<VLImageDiffView *>();
             return image && !image->imageView()->image().isNull() && image->height() > 100;
         }});
    shots.push_back(
        {QStringLiteral("changes-conflicted-file"),
         [](World &world) {
             GitFixture &git = world.fixture;
             git.commit(QStringLiteral("Initial commit"), {{QStringLiteral("config.ini"), "name=parser\nlevel=1\n"}});
             // Both branches start from level=1 and change the same line, one to 2 and the other
             // to 3, so Git cannot merge them by itself.
             git.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("other")});
             git.commit(QStringLiteral("Level two"), {{QStringLiteral("config.ini"), "name=parser\nlevel=2\n"}});
             // The dash returns to the branch that was left, so the default branch name set up in
             // Git does not matter.
             git.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-")});
             git.commit(QStringLiteral("Level three"), {{QStringLiteral("config.ini"), "name=parser\nlevel=3\n"}});
             // The merge stops at the conflict and git exits with an error, which is the wanted
             // outcome here. The conflict has to exist before open() is called.
             git.git({QStringLiteral("merge"), QStringLiteral("other")}, true);
             world.open(QStringLiteral("Changes"));
             waitUntil([&] { return world.listed(1); }, 10);
             world.select(QStringLiteral("config.ini"));
         },
         [](World &world) {
             auto *cell = world.changeset->view()->findChild<VLConflictedFileCellView *>();
             return cell && cell->isVisible();
         }});

    int failures = 0;
    int shotsFailed = 0;
    for (const Shot &shot : shots) {
        // A new world for each shot, destroyed at the end of the round or on continue, so no
        // repository, selection or setting carries over to the next.
        World world;
        shot.make(world);
        QWidget *window = &world.window;
        window->show();
        window->raise();
        window->activateWindow();
        if (!QTest::qWaitForWindowExposed(window, 5000)) {
            std::cerr << "FAIL " << shot.name.toStdString() << ": the window did not appear\n";
            ++failures;
            continue;
        }
        waitUntil([&] { return shot.ready(world); }, 10);
        // Checked again after the wait. When it fails the picture is still taken, which lets one
        // see what the pane showed instead.
        if (!shot.ready(world)) {
            std::cerr << "FAIL " << shot.name.toStdString() << ": the pane did not show the file\n";
            ++failures;
        }
        QTest::qWait(300);  // the diffstats arrive and the last paint lands
        // Grabs this one window by its identifier, which is enough here because the pane is inside
        // it.
        const QPixmap picture = window->screen()->grabWindow(window->winId());
        if (!saveGalleryPicture(picture, output, shot.name))
            ++failures;
        window->hide();
    }
    // The completion list under the summary, with the window and the list in one picture.
    const std::pair<QString, QString> completions[] = {
        {QStringLiteral("changes-complete-users"), QStringLiteral("Thanks @jo")},
        {QStringLiteral("changes-complete-issues"), QStringLiteral("Fix #1")},
        {QStringLiteral("changes-complete-emoji"), QStringLiteral("Release :spa")},
    };
    for (const auto &[name, typed] : completions) {
        CompletionWorld world;
        QWidget *window = &world.window;
        window->move(60, 60);
        window->show();
        window->raise();
        window->activateWindow();
        // Stricter than the exposed check above: these shots type, and keys need an active window
        // whose field can hold the focus.
        if (!QTest::qWaitForWindowActive(window, 5000)) {
            std::cerr << "FAIL " << name.toStdString() << ": the window did not appear\n";
            ++failures;
            continue;
        }
        VLAutocompleteTextField *summary = world.composer->commitSummaryField();
        summary->setFocus();
        waitUntil([&] { return summary->hasFocus(); }, 5);
        QTest::keyClicks(summary, typed);
        // Without a list there is no popover to measure, so the round ends here before the code
        // below asks for its frame.
        if (!waitUntil([&] { return world.listShown(); }, 10)) {
            std::cerr << "FAIL " << name.toStdString() << ": no completion list\n";
            ++failures;
            continue;
        }
        // Sent to the summary, not to the list, which follows the keys of the field. The check
        // after the pause confirms that the focus stayed there.
        QTest::keyClick(summary, Qt::Key_Down);
        QTest::qWait(300);
        if (!summary->hasFocus()) {
            std::cerr << "FAIL " << name.toStdString() << ": the list took the focus\n";
            ++failures;
        }
        // The popover is a window of its own, so both frames are joined, with 10 pixels added
        // around the list. A window of 460 by 200 at (60, 60) and a list of 200 by 100 at (100,
        // 180) give an area of 460 by 230 at (60, 60).
        const QRect area = window->frameGeometry().united(
            summary->fieldEditor()->popover()->window()->frameGeometry().adjusted(-10, -10, 10, 10));
        // Window 0 stands for the whole screen, which allows one picture to hold two windows. The
        // coordinates are those of the joined frames.
        const QPixmap picture = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (!saveGalleryPicture(picture, output, name))
            ++shotsFailed;
        window->hide();
    }
    // Pictures of completion lists that could not be saved are counted apart in the loop and join
    // the other failures here, before the total and the exit code are worked out.
    failures += shotsFailed;
    const size_t total = shots.size() + std::size(completions);
    std::cout << (total - size_t(failures)) << " passed, " << failures << " failed\n";
    // Each world was local to its loop and is gone by now, so the queues are shut down after their
    // last user and while the application object still exists.
    vl::shutDownDispatch(10);
    return failures == 0 ? 0 : 1;
}
