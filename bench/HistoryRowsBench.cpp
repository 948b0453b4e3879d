// The history list's rows and commit text: making 50 commit rows (which must run no git work until
// a row's files are asked for), the first load of one commit's file list (100 files), and the text
// filter over a 10 kB message with 200 references against a catalogue of 1,500 emoji abbreviations,
// in both forms; also the first filtering with a new catalogue, which compiles its expressions.

#include "Commits/VLCommitViewModel.h"
#include "Commits/VLTextFilter.h"
#include "GitEngine/VLRepository.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Waits without a time limit. The result is true only if git started, ended without crashing and
// returned 0; the exit status is tested before the exit code because the code means nothing after
// a crash.
bool runGit(const QString &folder, const QStringList &arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    return git.waitForFinished(-1) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

// A repository whose HEAD commit adds 100 files; made once.
QString repositoryPath()
{
    static QTemporaryDir folder;
    // The lambda runs once and its result is kept, even the empty string that stands for a failed
    // step. A failure is therefore not tried again, and each later caller sees the same empty
    // path.
    static const QString path = [] {
        const QString root = folder.filePath(QStringLiteral("repository"));
        QDir().mkpath(root);
        // The branch name is given so that the result does not depend on the user's git
        // configuration.
        if (!runGit(root, {"init", "-q", "-b", "main"}))
            return QString();
        // The number of files must stay equal to the count that CommitFiles_FirstLoad checks. Each
        // QFile closes at the end of its pass, so the contents are written out before "git add"
        // reads them.
        for (int i = 0; i < 100; ++i) {
            QFile file(QStringLiteral("%1/file%2.txt").arg(root).arg(i));
            if (!file.open(QIODevice::WriteOnly))
                return QString();
            file.write("line\n");
        }
        // The identity is passed with -c because a commit fails on a machine where no user name
        // and email are configured. The commit is not attempted if adding the files failed.
        const bool made = runGit(root, {"add", "."})
            && runGit(root,
                      {"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m",
                       "Add 100 files"});
        return made ? root : QString();
    }();
    return path;
}

VLRepositoryPtr repository()
{
    // Null if the repository could not be made, so callers test it before their timed loop and
    // skip the benchmark.
    static const VLRepositoryPtr shared =
        repositoryPath().isEmpty() ? nullptr : VLRepository::create(QUrl::fromLocalFile(repositoryPath()));
    return shared;
}

// Starts a git process on each call, so it is called outside the timed loop. The output ends with
// a newline, which trimmed() removes to leave the bare sha.
QString headSHA()
{
    QProcess git;
    git.setWorkingDirectory(repositoryPath());
    git.start(QStringLiteral("git"), {"rev-parse", "HEAD"});
    git.waitForFinished(-1);
    return QString::fromLatin1(git.readAllStandardOutput().trimmed());
}

// A catalogue of 1,500 abbreviations, every tenth with a picture.
struct Catalogue {
    // Owns the directory on disk and deletes it when the struct goes, so the struct has to outlive
    // any later loading from that path.
    QTemporaryDir folder;
    VLEmojificationNexusPtr make()
    {
        QJsonObject keys;
        // An index divisible by ten gets a picture and the others get false: emoji_10 has one,
        // emoji_11 has not. That makes 150 pictures among the 1,500 names.
        for (int i = 0; i < 1500; ++i) {
            const QString name = QStringLiteral("emoji_%1").arg(i);
            keys.insert(name, i % 10 == 0 ? QJsonValue(QStringLiteral("\U0001F600")) : QJsonValue(false));
        }
        QFile json(folder.filePath(QStringLiteral("emoji.json")));
        if (!json.open(QIODevice::WriteOnly))
            return nullptr;
        json.write(QJsonDocument(keys).toJson());
        // Closing flushes the buffered JSON to disk; the catalogue is read back from the folder
        // straight afterwards and could otherwise find a partial file.
        json.close();
        return VLEmojificationNexus::catalogueInFolder(folder.path());
    }
};

// About 10 kB of prose with 200 references: issues, mentions and emoji, some of them unknown.
QString longMessage()
{
    QString message;
    // Each pass adds four references, 200 in all. The first arg() fills every %1 and the second
    // fills %2, so i = 3 gives "#3", "@user-3", ":emoji_30:" and ":unknown_3:". The emoji numbers
    // are multiples of ten from 0 to 490, so each of those names has a picture in the catalogue.
    for (int i = 0; i < 50; ++i) {
        message += QStringLiteral("Fixes #%1 as @user-%1 said :emoji_%2: and :unknown_%1: in the long paragraph that "
                                  "explains the change in words, line after line, until it is long enough.\n")
                       .arg(i)
                       .arg(i * 10);
        message += QStringLiteral("Some more words without anything to link, just text that the filter passes over.\n");
    }
    return message;
}

APIRepositoryPtr hosted()
{
    // Built in memory with just a server and a web address, so that the filter has a hosted
    // repository to work with.
    auto repository = std::make_shared<APIRepository>();
    repository->setServer(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://vantrel.test"))));
    repository->setHTMLURL(QUrl(QStringLiteral("https://vantrel.test/octo/repo")));
    return repository;
}

void CommitRows50_NoFileLoad(benchmark::State &state)
{
    const VLRepositoryPtr repo = repository();
    if (!repo) {
        state.SkipWithError("the repository could not be made");
        return;
    }
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    // The commits are made before the timed loop, so an iteration covers the view models alone.
    // Their shas are padded decimal numbers that name no object in the repository, which is enough
    // here because no row is asked for its files.
    std::vector<VLComparisonGraphCommitPtr> commits;
    for (int i = 0; i < 50; ++i)
        commits.push_back(
            VLComparisonGraphCommit::make(QStringLiteral("%1").arg(i, 40, 10, QChar(u'0')), {}, date,
                                          QStringLiteral("Commit :emoji_10: number %1").arg(i), {},
                                          {QStringLiteral("Author"), QStringLiteral("author@example.com"), date, 0}));
    for (auto _ : state) {
        // Declared inside the loop, so releasing the 50 rows at the end of each pass is part of
        // the measured time.
        std::vector<VLCommitViewModelPtr> rows;
        rows.reserve(commits.size());
        for (const VLComparisonGraphCommitPtr &commit : commits)
            rows.push_back(VLCommitViewModel::create(commit, repo, rx::Signal<bool>::just(false), nullptr));
        benchmark::DoNotOptimize(rows);
    }
}

void CommitFiles_FirstLoad(benchmark::State &state)
{
    const VLRepositoryPtr repo = repository();
    if (!repo) {
        state.SkipWithError("the repository could not be made");
        return;
    }
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    // Unlike the made-up commits above, this one needs the real sha of HEAD, because git has to
    // find the commit to list its files.
    const VLComparisonGraphCommitPtr commit = VLComparisonGraphCommit::make(headSHA(), {}, date);
    for (auto _ : state) {
        // A new row for each pass, so that the list is requested from a view model that has not
        // loaded it yet.
        const VLCommitViewModelPtr row =
            VLCommitViewModel::create(commit, repo, rx::Signal<bool>::just(false), nullptr);
        // Set both by an error and by completion, so the wait below ends either way. The count
        // holds the size of the last list delivered and stays 0 if none came.
        bool ended = false;
        qsizetype count = 0;
        row->fileViewModelsSignal().subscribe(
            [&](const VLCommitViewModel::FileViewModels &rows) { count = rows.size(); },
            [&](const Error &) { ended = true; }, [&] { ended = true; });
        QElapsedTimer waited;
        waited.start();
        // The result is delivered through this thread's event loop, so events are processed while
        // waiting, for at most ten seconds.
        while (!ended && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // One test covers an error before any rows, a timeout and an incomplete list, since each
        // leaves a count other than 100. Without it a failed load would show up as a fast one.
        if (count != 100) {
            state.SkipWithError("the file list did not load");
            return;
        }
    }
}

void TextFilter_LongMessage_Attributed(benchmark::State &state)
{
    Catalogue catalogue;
    const VLEmojificationNexusPtr emoji = catalogue.make();
    const QString message = longMessage();
    const APIRepositoryPtr repository = hosted();
    VLTextFilter::attributedStringWithString(message, repository, emoji);  // compiles the expressions
    for (auto _ : state)
        benchmark::DoNotOptimize(VLTextFilter::attributedStringWithString(message, repository, emoji));
    // size() counts UTF-16 units of two bytes, so a message of 10,000 units is reported as 20,000
    // bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * message.size() * 2);
}

void TextFilter_LongMessage_HTML(benchmark::State &state)
{
    Catalogue catalogue;
    const VLEmojificationNexusPtr emoji = catalogue.make();
    const QString message = longMessage();
    const APIRepositoryPtr repository = hosted();
    // An untimed first call, as in the attributed benchmark, so that the loop measures filtering
    // and not the compiling of the expressions.
    VLTextFilter::HTMLStringWithString(message, repository, emoji);
    for (auto _ : state)
        benchmark::DoNotOptimize(VLTextFilter::HTMLStringWithString(message, repository, emoji));
    state.SetBytesProcessed(int64_t(state.iterations()) * message.size() * 2);
}

// A summary line filtered with a catalogue that has not compiled its expressions yet.
void TextFilter_FirstUseOfACatalogue(benchmark::State &state)
{
    Catalogue catalogue;
    // Called only to write the JSON file; the returned catalogue is dropped. Each iteration then
    // makes its own from the folder, so creating the catalogue is timed along with the first
    // filtering.
    catalogue.make();
    for (auto _ : state) {
        const VLEmojificationNexusPtr emoji = VLEmojificationNexus::catalogueInFolder(catalogue.folder.path());
        benchmark::DoNotOptimize(
            VLTextFilter::attributedStringWithString(QStringLiteral("Fix :emoji_10:"), nullptr, emoji));
    }
}

}  // namespace

BENCHMARK(CommitRows50_NoFileLoad)->Unit(benchmark::kMicrosecond);
// Wall time is used because this thread spends much of the load waiting, and waiting does not
// count as its CPU time.
BENCHMARK(CommitFiles_FirstLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TextFilter_LongMessage_Attributed)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextFilter_LongMessage_HTML)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextFilter_FirstUseOfACatalogue)->Unit(benchmark::kMillisecond);
