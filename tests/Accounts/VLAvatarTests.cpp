/*
 * Avatar images are driven through their whole path here: a request answers from memory, else from
 * a fresh file on disk, else by a download that is written back to disk. A local HTTP server and a
 * temporary folder stand in for the avatar service and the cache folder, so the count of requests
 * shows which layer answered. Later tests check what the view model and the account menu items
 * show before, after and without a successful load. Downloads finish in the background, so results
 * are awaited rather than read at once.
 */
#include "Accounts/VLAccountPopUpMenuItem.h"
#include "APIOrganization.h"
#include "APIUser.h"
#include "Accounts/VLAvatarViewModel.h"
#include "Accounts/VLImageRequestOperation.h"
#include "Extensions/VLClock.h"
#include "PNGData.h"
#include "TempDir.h"
#include "TestHttpServer.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

// The cache folder, service address, memory cache and clock are static state shared by the whole
// process, so each test sets up what it relies on and TearDown drops the folder and the clock.
class VLAvatarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VLImageRequestOperation::setCacheFolder(folder.path());
        VLImageRequestOperation::setAvatarServiceURL(QUrl(server.baseUrl()));
        VLImageRequestOperation::clearMemoryCache();
        // An address with no bytes registered gets status 500, which is how the tests make a
        // download fail. The lock is needed because the server can answer while the test thread
        // changes the bodies.
        server.route("GET", "/u/e", [this](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(mutex);
            const QByteArray body = bodies.value(QString::fromStdString(request.get_param_value("email")));
            if (body.isEmpty()) {
                response.status = 500;
                return;
            }
            response.set_content(body.toStdString(), "image/png");
        });
    }
    void TearDown() override
    {
        VLClock::setSource({});
        VLImageRequestOperation::setCacheFolder(QString());
    }

    // A second call for the same address replaces its body; an empty body turns the address into a
    // failing one.
    void serve(const QString &email, const QByteArray &body)
    {
        std::lock_guard lock(mutex);
        bodies.insert(email, body);
    }

    // Runs an operation for the address on the shared queue and waits for its block.
    QImage load(const QUrl &url)
    {
        // The optional tells "not called yet" from "called with a null image". It is shared with
        // the block, so a block that runs after the wait has given up still writes to live memory.
        auto result = std::make_shared<std::optional<QImage>>();
        VLImageRequestOperation::enqueue(
            VLImageRequestOperation::create(url, [result](const QImage &image) { *result = image; }));
        EXPECT_TRUE(waitUntil([&] { return result->has_value(); }));
        return result->value_or(QImage());
    }

    int downloads() const { return int(server.requests().size()); }

    // Fixes the clock at `now` and dates the file the given seconds before it.
    void setAge(const QString &path, double seconds) const
    {
        // A fixed clock keeps a file dated exactly at an age limit from slipping past it while the
        // test runs.
        VLClock::setSource([now = now] { return now; });
        QFile file(path);
        // ReadWrite keeps the file's content, where WriteOnly alone would empty it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64((now - seconds) * 1000)),
                                     QFileDevice::FileModificationTime));
    }

    // Whole seconds, so that subtracting an age gives an exact file date.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    TempDir folder;
    TestHttpServer server;
    std::mutex mutex;
    QMap<QString, QByteArray> bodies;
};

}  // namespace

TEST_F(VLAvatarTest, AvatarAddressesEscapeTheEmailAndNeverShareAFile)
{
    const QUrl url = VLImageRequestOperation::avatarURLForEmail("a+b@example.com");
    // A bare plus sign in a query is read as a space, so it has to travel as %2B for the service
    // to see the same address.
    EXPECT_EQ(url.query(QUrl::FullyEncoded), "email=a%2Bb%40example.com");
    EXPECT_TRUE(VLImageRequestOperation::avatarURLForEmail(QString()).isEmpty());

    // The pairs differ only in the end of the query or in the extension, and one path climbs with
    // "..", yet each must get its own file directly in the avatars folder.
    const QStringList addresses = {
        "https://x.example/u/e?email=a%40example.com", "https://x.example/u/e?email=a%40example.org",
        "https://x.example/../../../etc/passwd.png", "https://x.example/a.b/c.png", "https://x.example/a.b/c.jpg"};
    QStringList files;
    for (const QString &address : addresses) {
        const QString path = VLImageRequestOperation::cacheFilePathForURL(QUrl(address));
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder.filePath("avatars/x")).absolutePath())
            << path.toStdString();
        files << path;
    }
    files.removeDuplicates();
    EXPECT_EQ(files.size(), addresses.size());
}

TEST_F(VLAvatarTest, ALoadedImageIsAnsweredFromMemoryBeforeItIsQueued)
{
    serve("a@example.com", pngOf(Qt::red));
    const QUrl url = VLImageRequestOperation::avatarURLForEmail("a@example.com");
    EXPECT_EQ(load(url).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(downloads(), 1);
    // The file may be written after the block has run, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(VLImageRequestOperation::cacheFilePathForURL(url)); }));

    std::optional<QImage> immediate;
    const auto operation = VLImageRequestOperation::create(url, [&](const QImage &image) { immediate = image; });
    ASSERT_TRUE(immediate.has_value()) << "called before the operation is queued";
    EXPECT_EQ(immediate->pixelColor(0, 0), QColor(Qt::red));
    // The answer given inside create leaves the operation cancelled, so running it by hand must
    // not download again: the count stays at 1.
    EXPECT_TRUE(operation->isCancelled());
    operation->main();
    EXPECT_EQ(downloads(), 1);
}

TEST_F(VLAvatarTest, DiskFilesAreFreshForADayAndAStaleOneServesWhenTheDownloadFails)
{
    const QUrl url = VLImageRequestOperation::avatarURLForEmail("b@example.com");
    const QString path = VLImageRequestOperation::cacheFilePathForURL(url);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const struct {
        double age;
        bool downloadWorks;
        QColor expected;
        int downloads;
    } cases[] = {
        {86400, true, Qt::blue, 0},   // exactly a day old: still fresh
        {86401, true, Qt::green, 1},  // stale: downloaded
        {86401, false, Qt::blue, 1},  // stale and the download fails: the old image, written back
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.age);
        // Without this, the image loaded by the previous case would answer from memory and the
        // file's age would never matter.
        VLImageRequestOperation::clearMemoryCache();
        server.clearRequests();
        serve("b@example.com", testCase.downloadWorks ? pngOf(Qt::green) : QByteArray());
        QFile::remove(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngOf(Qt::blue));
        file.close();
        // Dated after the write and close, since writing would give the file a new date.
        setAge(path, testCase.age);

        EXPECT_EQ(load(url).pixelColor(0, 0), testCase.expected);
        EXPECT_EQ(downloads(), testCase.downloads);
        if (testCase.downloads > 0) {
            // The planted file is 86401 seconds old, so a date within the last hour proves a
            // rewrite. The wait also keeps a late write from landing on the file the next case
            // plants.
            ASSERT_TRUE(waitUntil([&] { return QFileInfo(path).lastModified().toSecsSinceEpoch() > now - 3600; }))
                << "the result is written back with a new date";
        }
    }
}

TEST_F(VLAvatarTest, UndecodableHugeOrMissingImagesAreRefused)
{
    const QUrl url = VLImageRequestOperation::avatarURLForEmail("c@example.com");
    const QString path = VLImageRequestOperation::cacheFilePathForURL(url);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is new, so only its content can send the request on to the server.
    file.write("not an image");
    file.close();
    serve("c@example.com", pngOf(Qt::yellow));
    EXPECT_EQ(load(url).pixelColor(0, 0), QColor(Qt::yellow)) << "a damaged file is replaced by a download";

    // A PNG whose header claims 100,000 × 100,000 pixels is never decoded.
    QByteArray huge = pngOf(Qt::black, QSize(1, 1));
    // Width and height as big-endian numbers: 0x000186A0 is 100,000. They start at byte 16, after
    // the 8-byte signature and the chunk's length and type.
    const char claimed[8] = {0, 1, char(0x86), char(0xa0), 0, 1, char(0x86), char(0xa0)};
    huge.replace(16, 8, QByteArray(claimed, 8));
    // The checksum covers the 4-byte type and 13 bytes of header data from byte 12, and is stored
    // at byte 29. It is recomputed so that the image is refused for its size, not for a broken
    // chunk.
    const quint32 crc = pngChunkCRC(huge.mid(12, 17));
    const char crcBytes[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    huge.replace(29, 4, QByteArray(crcBytes, 4));
    EXPECT_TRUE(vl_decodeBoundedImage(huge).isNull());
    // The limit on a side lies between these two: 2048 pixels decode, 2049 do not.
    EXPECT_TRUE(vl_decodeBoundedImage(pngOf(Qt::black, QSize(2049, 4))).isNull());
    EXPECT_FALSE(vl_decodeBoundedImage(pngOf(Qt::black, QSize(2048, 4))).isNull());
    EXPECT_TRUE(vl_decodeBoundedImage(QByteArray(VLImageRequestOperation::maximumImageBytes + 1, 'x')).isNull());

    // A refused image or an empty address still calls the block, with a null image, so load does
    // not run into its timeout.
    serve("d@example.com", huge);
    EXPECT_TRUE(load(VLImageRequestOperation::avatarURLForEmail("d@example.com")).isNull());
    EXPECT_TRUE(load(QUrl()).isNull());
}

TEST_F(VLAvatarTest, TheViewModelShowsTheDefaultUntilAnAvatarLoads)
{
    const QImage fallback = VLAvatarViewModel::defaultAvatarImage();
    ASSERT_FALSE(fallback.isNull());

    VLAvatarViewModel none{QUrl()};
    EXPECT_EQ(none.image().get(), fallback);

    serve("e@example.com", pngOf(Qt::magenta));
    const auto loaded = VLAvatarViewModel::withUserEmail("e@example.com");
    EXPECT_EQ(loaded->image().get(), fallback);
    ASSERT_TRUE(waitUntil([&] { return loaded->image().get() != fallback; }));
    EXPECT_EQ(loaded->image().get().pixelColor(0, 0), QColor(Qt::magenta));

    const auto failing = VLAvatarViewModel::withUserEmail("nobody@example.com");
    // The second request is the failing one. Its arrival is not its end, so the queue must also
    // empty and the pending events run before the unchanged image means anything.
    ASSERT_TRUE(waitUntil([&] { return downloads() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return VLImageRequestOperation::globalImageDownloadQueue().runningCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(failing->image().get(), fallback);
}

TEST_F(VLAvatarTest, AccountMenuItemsShowTheLoginAndTheAvatarOnceLoaded)
{
    auto organization = std::make_shared<APIOrganization>();
    organization->setLogin("octo-org");
    // Declared before the items that point to it, so it outlives them.
    QWidget button;
    std::unique_ptr<VLAccountPopUpMenuItem> bare(VLAccountPopUpMenuItem::menuItemWithEntity(organization, &button));
    EXPECT_EQ(bare->text(), "octo-org");
    EXPECT_EQ(bare->popUpButton(), &button);
    EXPECT_EQ(bare->data().value<std::shared_ptr<const APIEntity>>(), organization);
    const QImage fallback = bare->icon().pixmap(16, 16).toImage();
    EXPECT_FALSE(fallback.isNull());

    serve("octo@example.com", pngOf(Qt::cyan, QSize(64, 64)));
    auto user = std::make_shared<APIUser>();
    user->setLogin("octocat");
    user->setEmail("octo@example.com");
    std::unique_ptr<VLAccountPopUpMenuItem> item(VLAccountPopUpMenuItem::menuItemWithEntity(user, &button));
    // The pixel at (8, 8) is in the middle of the 16 × 16 icon.
    ASSERT_TRUE(waitUntil([&] { return item->icon().pixmap(16, 16).toImage().pixelColor(8, 8) == QColor(Qt::cyan); }));
    EXPECT_EQ(downloads(), 1) << "an organization with neither avatar nor e-mail queues nothing";
}

TEST_F(VLAvatarTest, TheMemoryCacheForgetsTheLeastRecentlyUsedImagesBeyondItsLimit)
{
    // 1024 × 1024 pixels take 4 MiB, so fewer than ten of them fit.
    const int count = 12;
    QList<QUrl> urls;
    for (int index = 0; index < count; ++index) {
        const QString email = QStringLiteral("m%1@example.com").arg(index);
        serve(email, pngOf(Qt::gray, QSize(1024, 1024)));
        urls << VLImageRequestOperation::avatarURLForEmail(email);
        // Waiting for each load makes the order of use the order of the index, so image 0 is the
        // oldest. Twelve images need 48 MiB.
        EXPECT_FALSE(load(urls.last()).isNull());
    }
    bool lastHeld = false;
    // Create serves as a probe: the block runs at once only if the image is in memory. The
    // operation is never queued, so a miss leaves the flag false and downloads nothing.
    VLImageRequestOperation::create(urls.last(), [&](const QImage &) { lastHeld = true; });
    EXPECT_TRUE(lastHeld);
    bool firstHeld = false;
    VLImageRequestOperation::create(urls.first(), [&](const QImage &) { firstHeld = true; });
    EXPECT_FALSE(firstHeld) << "the oldest image was let go";
}
