/*
 * Checks how changes to Git LFS files become models: a pointer diff when the object is absent or
 * empty, a binary diff when it is in the local store or the work tree holds real content, and no
 * model when a committed file is not a valid pointer. The fixture writes pointers and store
 * objects itself, using one hash function for both so that they match. Later tests go on to the
 * models' behaviour, namely previews made from stored objects, their order against repository
 * writes, and downloads shared between models.
 */
#include "DiffTestSupport.h"

#include "Diff/VLGitLFSDiffViewModel.h"
#include "GitEngineTestSupport.h"
#include "PNGData.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>

#include <atomic>
#include <mutex>

namespace {

// Git LFS files in a repository that git itself fills: the attributes send "*.bin" to Git LFS, and
// pointers are committed as they are (the fixtures' git knows no lfs filter), so every case is
// built without git-lfs.
class GitLFSDiffTest : public RepositoryConnectionTest {
protected:
    // The attributes are committed before anything else, so each "*.bin" file of a test falls
    // under the lfs filter. This commit is also the head that several tests use as their old side.
    void SetUp() override
    {
        fixture.commit(QStringLiteral("attributes"),
                       {{QStringLiteral(".gitattributes"), "*.bin filter=lfs diff=lfs merge=lfs -text\n"}});
    }

    // The lowercase hex SHA-256 of the content, 64 characters long. It serves both as the
    // pointer's oid and as the object's file name in the store.
    static QByteArray objectID(const QByteArray &content)
    {
        return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
    }

    // Three lines, each ending in a newline, with the size in decimal bytes of the real content:
    // the pointer of "one" ends in "size 3".
    static QByteArray pointerOf(const QByteArray &content)
    {
        return "version https://git-lfs.github.com/spec/v1\noid sha256:" + objectID(content) + "\nsize "
            + QByteArray::number(content.size()) + "\n";
    }

    // Puts the object into the repository's local Git LFS store.
    void storeObject(const QByteArray &content) const
    {
        // The first two pairs of hex digits name the folders and the full ID names the file, so an
        // ID starting with abcd is stored as ab/cd/abcd and so on.
        const QByteArray id = objectID(content);
        const QString folder =
            fixture.filePath(QStringLiteral(".git/lfs/objects/%1/%2")
                                 .arg(QString::fromLatin1(id.left(2)), QString::fromLatin1(id.mid(2, 2))));
        // A failed assertion here ends only this helper; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile object(folder + u'/' + QString::fromLatin1(id));
        ASSERT_TRUE(object.open(QIODevice::WriteOnly));
        // The file object closes when the function returns, which flushes the content before a
        // test reads the store.
        object.write(content);
    }

    // The models of the change between two commits, counting the Git LFS diffs.
    std::vector<VLDiffViewModelPtr> modelsBetween(const QString &oldSHA, const QString &newSHA,
                                                  int *gitLFSDiffCount = nullptr)
    {
        connect();
        // The callback shares ownership of the counter, so it stays valid for as long as the
        // callback is kept, and it is atomic so that the callback may run on another thread. The
        // caller's plain int is written only after loading has returned.
        auto count = std::make_shared<std::atomic<int>>(0);
        const auto models = modelsBetweenCommits(repository, oldSHA, newSHA, [count] { ++*count; });
        if (gitLFSDiffCount)
            *gitLFSDiffCount = count->load();
        return models;
    }

    std::vector<VLDiffViewModelPtr> modelsOfWorkTree(const QString &path)
    {
        connect();
        return modelsOfLocalChanges(repository, path);
    }
};

// Null for a model of another kind, so the tests use the cast itself as the check of the kind.
VLGitLFSDiffViewModelPtr asGitLFS(const VLDiffViewModelPtr &model)
{
    return std::dynamic_pointer_cast<VLGitLFSDiffViewModel>(model);
}
VLBinaryDiffViewModelPtr asBinary(const VLDiffViewModelPtr &model)
{
    return std::dynamic_pointer_cast<VLBinaryDiffViewModel>(model);
}

TEST_F(GitLFSDiffTest, APointerThatCannotBeDescribedGivesNoModelAndTheOthersKeepTheirOrder)
{
    // The object is never put into the store, so it counts as not local. Its 2,500,000 bytes are
    // shown as 2.5 MB, in units of a million bytes.
    const QByteArray content(2'500'000, 'z');
    const QString first = fixture.commit(QStringLiteral("first"),
                                         {{QStringLiteral("a.txt"), "a\n"},
                                          {QStringLiteral("b.bin"), pointerOf("one")},
                                          {QStringLiteral("c.bin"), pointerOf("two")}});
    const QString second = fixture.commit(QStringLiteral("second"),
                                          {{QStringLiteral("a.txt"), "A\n"},
                                           {QStringLiteral("b.bin"), "this is no pointer\n"},
                                           {QStringLiteral("c.bin"), pointerOf(content)}});
    int counted = 0;
    const auto models = modelsBetween(first, second, &counted);
    // Three files changed but two models come. The new side of b.bin is under the lfs filter yet
    // holds no pointer, so it is left out, and c.bin moves up to index 1.
    ASSERT_EQ(models.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<VLTextDiffViewModel>(models[0]));
    EXPECT_EQ(models[0]->diffedFilePath(), QStringLiteral("a.txt"));
    const auto pointerDiff = asGitLFS(models[1]);
    ASSERT_TRUE(pointerDiff);
    EXPECT_EQ(pointerDiff->diffedFilePath(), QStringLiteral("c.bin"));
    EXPECT_EQ(pointerDiff->info().size(), content.size());
    EXPECT_FALSE(pointerDiff->info().isLocal());
    EXPECT_EQ(pointerDiff->info().pointerData(), pointerOf(content));
    EXPECT_EQ(pointerDiff->formattedSize(), QStringLiteral("2.5 MB"));
    EXPECT_EQ(pointerDiff->objectDownloader(), &VLDiffViewModel::sharedGitLFSObjectDownloader());
    EXPECT_EQ(pointerDiff->graphicalDiffstatViewModel(), nullptr);
    // The count includes b.bin, although it gave no model.
    EXPECT_EQ(counted, 2) << "one count per Git LFS file";
}

TEST_F(GitLFSDiffTest, ALocalObjectOfSizeZeroStillGivesAPointerDiff)
{
    // The empty object is really in the store, so the pointer diff below comes from its size and
    // not from its absence.
    storeObject("");
    const QString first = fixture.head();
    const QString second = fixture.commit(QStringLiteral("empty"), {{QStringLiteral("empty.bin"), pointerOf("")}});
    const auto models = modelsBetween(first, second);
    ASSERT_EQ(models.size(), 1u);
    const auto pointerDiff = asGitLFS(models[0]);
    ASSERT_TRUE(pointerDiff);
    EXPECT_TRUE(pointerDiff->info().isLocal());
    EXPECT_EQ(pointerDiff->info().size(), 0);
}

TEST_F(GitLFSDiffTest, WorkTreeFilesShowTheirRealContentAndPointersTheirObject)
{
    fixture.commit(
        QStringLiteral("pointers"),
        {{QStringLiteral("real.bin"), pointerOf("old")}, {QStringLiteral("pointer.bin"), pointerOf("old too")}});
    // Content not cleaned into a pointer yet, in an untracked and in a changed file.
    fixture.writeFile(QStringLiteral("untracked.bin"), "plain text, but untracked\n");
    // The length of 10 covers the three leading bytes and " binary"; without it the content would
    // end at the first zero byte.
    fixture.writeFile(QStringLiteral("real.bin"), QByteArray("\x00\x01\x02 binary", 10));
    fixture.writeFile(QStringLiteral("pointer.bin"), pointerOf("new content"));

    auto models = modelsOfWorkTree(QStringLiteral("untracked.bin"));
    ASSERT_EQ(models.size(), 1u);
    // The content is plain text, yet the model is a binary one rather than a text one.
    EXPECT_TRUE(asBinary(models[0]));
    models = modelsOfWorkTree(QStringLiteral("real.bin"));
    ASSERT_EQ(models.size(), 1u);
    EXPECT_TRUE(asBinary(models[0]));
    models = modelsOfWorkTree(QStringLiteral("pointer.bin"));
    ASSERT_EQ(models.size(), 1u) << "a changed pointer file is read from the work tree";
    const auto pointerDiff = asGitLFS(models[0]);
    ASSERT_TRUE(pointerDiff);
    // The new pointer differs from the committed one, which shows that the data belongs to the new
    // side.
    EXPECT_EQ(pointerDiff->info().pointerData(), pointerOf("new content"));
}

TEST_F(GitLFSDiffTest, AnObjectInTheLocalStoreIsPreviewedThroughGitLFS)
{
    const QByteArray png = pngOf(Qt::red, QSize(3, 2));
    // With its object in the store, the change gives a binary model instead of a pointer diff.
    storeObject(png);
    const QString first = fixture.head();
    const QString second = fixture.commit(QStringLiteral("image"), {{QStringLiteral("red.bin"), pointerOf(png)}});
    const auto models = modelsBetween(first, second);
    ASSERT_EQ(models.size(), 1u);
    const auto binary = asBinary(models[0]);
    ASSERT_TRUE(binary);
    Error error;
    const auto preview = previewOf(*binary, &error);
    ASSERT_TRUE(preview) << qrv_description(error).toStdString();
    // The committed file holds only pointer text, so a size of 3 by 2 can come only from the
    // stored image.
    EXPECT_EQ(preview->size(), QSize(3, 2));
}

TEST_F(GitLFSDiffTest, ALocalObjectsPreviewRunsGitLFSAsARepositoryOperation)
{
    const QByteArray png = pngOf(Qt::green, QSize(2, 2));
    storeObject(png);
    const QString first = fixture.head();
    const QString second = fixture.commit(QStringLiteral("image"), {{QStringLiteral("green.bin"), pointerOf(png)}});
    const auto binary = asBinary(modelsBetween(first, second).at(0));
    ASSERT_TRUE(binary);

    // Asked for on the main thread, as the diff view asks. git-lfs's run is an operation of the
    // repository: a write asked for after it waits until it has ended.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Failure and completion both set the flag, as only the end of the run matters here. The flag
    // is shared because the subscription may outlive this function. Subscribing has to come before
    // the write is asked for, or there would be no earlier operation to wait for.
    binary->previewImage().subscribe([](const QImage &) {}, [ended](const Error &) { ended->store(true); },
                                     [ended] { ended->store(true); });
    // The flag is read when the exclusive operation runs, not when it is requested, so its value
    // tells whether the preview had ended by then.
    const auto endedBeforeTheWrite = firstValueOf(repository->createExclusiveOperation(
        [ended](const VLExclusiveGitConnectionPtr &) { return rx::Signal<bool>::just(ended->load()); }));
    // Tells an operation that gave no value apart from one that ran too early and gave false.
    ASSERT_TRUE(endedBeforeTheWrite);
    EXPECT_TRUE(*endedBeforeTheWrite) << "the preview's git-lfs ran beside a write to the repository";
    Error error;
    // The flag above is set by a failed preview too, so a second one has to show that the image
    // can really be loaded.
    const auto preview = previewOf(*binary, &error);
    ASSERT_TRUE(preview) << qrv_description(error).toStdString();
    EXPECT_EQ(preview->size(), QSize(2, 2));
}

TEST_F(GitLFSDiffTest, TwoDiffsOfOneObjectShowTheSameDownload)
{
    const QString first = fixture.head();
    // Downloads stay known to the one shared downloader, so the object is new to every run.
    const QByteArray content = "far away in " + QFile::encodeName(fixture.path());
    const QString second = fixture.commit(QStringLiteral("pointer"), {{QStringLiteral("far.bin"), pointerOf(content)}});
    // The same change is loaded twice to get two separate models. They do not count as equal even
    // though they share a path and an object, so what links them below is the download.
    const auto one = asGitLFS(modelsBetween(first, second).at(0));
    const auto other = asGitLFS(modelsBetween(first, second).at(0));
    ASSERT_TRUE(one && other);
    ASSERT_NE(one, other);
    EXPECT_FALSE(one->isEqual(*other));

    // The lock lets progress arrive on another thread while the test polls the list.
    struct Seen {
        std::mutex lock;
        std::vector<bool> running;
    };
    auto seen = std::make_shared<Seen>();
    other->downloadProgress().subscribeNext([seen](const std::optional<rx::Signal<VLGitLFSProgress>> &progress) {
        std::lock_guard guard(seen->lock);
        seen->running.push_back(progress.has_value());
    });
    // The first state must be recorded before the download starts; otherwise the list could begin
    // with a running download and the check below would prove nothing.
    ASSERT_TRUE(waitUntil([seen] {
        std::lock_guard guard(seen->lock);
        return !seen->running.empty();
    }));
    {
        std::lock_guard guard(seen->lock);
        EXPECT_FALSE(seen->running.front()) << "no download runs yet";
    }
    // The repository has no remote, so git-lfs fails; the failed download stays registered.
    one->downloadObjectCommand().execute(rx::Unit()).subscribe();
    // The download is started through one model and watched through the other. Looking at the last
    // state is enough, because a download that stays registered cannot vanish between two polls.
    ASSERT_TRUE(waitUntil([seen] {
        std::lock_guard guard(seen->lock);
        return !seen->running.empty() && seen->running.back();
    })) << "the other diff did not see the download";
}

}  // namespace
