/*
 * Exercises the view model of a diff's file header, which is built from a path and a signal of
 * diffstats and exposes the latest diffstat as an observable property. Signals that never send,
 * send one value or are driven by hand through a subject stand for the ways a diffstat can come or
 * stay away. The tests pin the null start value, delivery on the main thread and what makes two
 * headers equal.
 */
#include "Diff/VLDiffHeaderViewModel.h"

#include "MainThread.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(VLDiffHeaderViewModel, StartsWithoutADiffstatAndKeepsNoneWhenNoneComes)
{
    const VLDiffHeaderViewModel header(QStringLiteral("src/main.cpp"),
                                       rx::Signal<VLGraphicalDiffstatViewModelPtr>::never());
    EXPECT_EQ(header.filePath(), QStringLiteral("src/main.cpp"));
    EXPECT_EQ(header.diffstat().get(), nullptr);
    EXPECT_EQ(VLDiffHeaderViewModel::underestimatedHeight(), 33.0);
    EXPECT_TRUE(VLDiffHeaderViewModel::isGroupItem());

    // A binary file's diff has no diffstat: nil arrives and nothing is shown.
    const VLDiffHeaderViewModel binary(QStringLiteral("image.png"),
                                       rx::Signal<VLGraphicalDiffstatViewModelPtr>::just(nullptr));
    EXPECT_EQ(binary.diffstat().get(), nullptr);
}

TEST(VLDiffHeaderViewModel, DiffstatsFromAnyThreadArriveOnTheMainThread)
{
    rx::Subject<VLGraphicalDiffstatViewModelPtr> diffstats;
    const VLDiffHeaderViewModel header(QStringLiteral("a.txt"), diffstats.signal());
    // Atomic because a change delivered off the main thread, the very failure looked for, would
    // run the callback on the sender thread.
    std::atomic<int> offMainThread{0};
    std::atomic<int> changes{0};
    header.diffstat().changes().subscribeNext([&](const VLGraphicalDiffstatViewModelPtr &) {
        if (!vl::isMainThread())
            ++offMainThread;
        ++changes;
    });
    std::thread sender([&] {
        diffstats.sendNext(std::make_shared<const VLGraphicalDiffstatViewModel>(1, 0, 5));
        diffstats.sendNext(std::make_shared<const VLGraphicalDiffstatViewModel>(2, 3, 5));
    });
    sender.join();
    // The join proves only that both values were sent, so their arrival is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return changes.load() == 2; }));
    EXPECT_EQ(offMainThread.load(), 0);
    ASSERT_TRUE(header.diffstat().get());
    // The second value sent must be the one that stays.
    EXPECT_EQ(header.diffstat().get()->naturalLanguageSummary(), QStringLiteral("2 additions and 3 deletions"));
}

TEST(VLDiffHeaderViewModel, HeadersOfOnePathAreEqual)
{
    const VLDiffHeaderViewModel a(QStringLiteral("same/path"),
                                  rx::Signal<VLGraphicalDiffstatViewModelPtr>::just(
                                      std::make_shared<const VLGraphicalDiffstatViewModel>(1, 1, 5)));
    const VLDiffHeaderViewModel b(QStringLiteral("same/path"), rx::Signal<VLGraphicalDiffstatViewModelPtr>::never());
    const VLDiffHeaderViewModel c(QStringLiteral("other/path"), rx::Signal<VLGraphicalDiffstatViewModelPtr>::never());
    // One header is given a diffstat and the other never gets one, so equality has to rest on the
    // path.
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_FALSE(a.isEqual(c));
}

}  // namespace
