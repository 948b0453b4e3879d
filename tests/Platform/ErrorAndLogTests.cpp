/*
 * Checks the error value type and the logging helpers through what a caller can observe:
 * descriptions, equality, assertion text and the bytes that reach a log socket. The socket test
 * binds a datagram socket in place of the system log and leaves it unread until logging is over.
 * It redirects two things, standard error and the log path, and puts both back before its first
 * assertion on the outcome.
 */
#include "Error.h"
#include "Log.h"

#include "StandardErrorCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

TEST(Error, DescribesItselfFromItsUserInformation)
{
    const Error described(QStringLiteral("Domain"), 4, {{ErrorLocalizedDescriptionKey, QStringLiteral("It broke.")}});
    EXPECT_EQ(described.localizedDescription(), QStringLiteral("It broke."));
    const Error bare(QStringLiteral("Domain"), 4);
    // Without a description the text is built from the domain and the code: "Domain" and 4 give
    // "(Domain error 4.)". The apostrophe is U+2019, so a plain one would not compare equal.
    EXPECT_EQ(bare.localizedDescription(),
              QStringLiteral("The operation couldn\u2019t be completed. (Domain error 4.)"));
    EXPECT_TRUE(Error().isNull());
    EXPECT_FALSE(bare.isNull());
}

TEST(Error, KeepsItsUnderlyingErrorAndComparesByValue)
{
    const Error cause = Error::fromErrno(ENOENT);
    EXPECT_EQ(cause.domain(), ErrorPOSIXDomain);
    EXPECT_EQ(cause.code(), ENOENT);
    EXPECT_EQ(cause.localizedDescription(), QStringLiteral("No such file or directory"));
    // The cause travels in the user information wrapped in a QVariant. When the key is absent,
    // underlyingError() gives a null Error.
    const Error wrapper(QStringLiteral("Outer"), 1, {{ErrorUnderlyingErrorKey, QVariant::fromValue(cause)}});
    EXPECT_EQ(wrapper.underlyingError(), cause);
    EXPECT_TRUE(Error(QStringLiteral("Outer"), 1).underlyingError().isNull());
    // Equality takes in the user information: a wrapper built separately around the same cause is
    // equal, while the same domain and code without a cause is not.
    EXPECT_EQ(wrapper, Error(QStringLiteral("Outer"), 1, {{ErrorUnderlyingErrorKey, QVariant::fromValue(cause)}}));
    EXPECT_NE(wrapper, Error(QStringLiteral("Outer"), 1));
}

TEST(Log, ReportsSourcePathsRelativeToTheTreeWithoutExtension)
{
    // The macro is joined to the path by literal concatenation, so it must expand to a string
    // literal. A path outside the tree keeps its directories and loses just the extension.
    EXPECT_EQ(vl::reportedSourcePath(VANTREL_SOURCE_DIR "Classes/GitEngine/VLRepository.cpp"),
              QStringLiteral("Classes/GitEngine/VLRepository"));
    EXPECT_EQ(vl::reportedSourcePath("/elsewhere/file.h"), QStringLiteral("/elsewhere/file"));
}

TEST(LogDeathTest, AssertionNamesTheConditionFileAndLine)
{
    // In this style the child process runs the test binary again from the start instead of
    // continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const void *pointer = nullptr;
    EXPECT_DEATH(VL_ASSERT(pointer != nullptr),
                 "Invalid parameter not satisfying: pointer != nullptr.*|tests/Platform/ErrorAndLogTests:[0-9]+");
    EXPECT_DEATH(VL_ASSERT(pointer != nullptr), R"(\[[0-9]+\] \(v[0-9.]+\) .* \[Line [0-9]+\] )");
}

// A log daemon that stops reading (its queue holds ten lines by default) must not stop the threads
// that log: the lines it has no room for are lost to it, and standard error still has every one.
TEST(Log, NeverWaitsForASystemLogThatStoppedReading)
{
    TempDir folder;
    const QByteArray path = folder.filePath(QStringLiteral("log")).toLocal8Bit();
    // Datagrams keep their boundaries, so one recv() below returns one log line.
    const int daemon = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(daemon, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(daemon, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0) << std::strerror(errno);
    vl::setSystemLogSocketPath(path);

    constexpr int lines = 200;
    struct Progress {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    // The thread holds its own share, so a logger that is detached and outlives the test still has
    // a mutex and a flag to write to.
    auto progress = std::make_shared<Progress>();
    StandardErrorCapture errors;
    std::thread logger([progress] {
        for (int line = 0; line < lines; ++line)
            vl::logPlain(QStringLiteral("line %1").arg(line));
        std::lock_guard lock(progress->mutex);
        progress->done = true;
        progress->finished.notify_all();
    });
    bool done = false;
    {
        std::unique_lock lock(progress->mutex);
        done = progress->finished.wait_for(lock, std::chrono::minutes(2), [&] { return progress->done; });
    }
    if (done) {
        logger.join();
    } else {
        logger.detach();  // it waits on the socket for ever; the failure below says so
    }
    errors.restore();
    vl::setSystemLogSocketPath("/dev/log");
    ASSERT_TRUE(done) << "logging waited for the system log to read";
    EXPECT_TRUE(errors.text().contains(QStringLiteral("line %1").arg(lines - 1)));

    char datagram[512] = {};
    const ssize_t received = ::recv(daemon, datagram, sizeof(datagram) - 1, MSG_DONTWAIT);
    ASSERT_GT(received, 0) << "the system log received nothing";
    const QByteArray first(datagram, int(received));
    // Syslog's priority is facility times 8 plus severity: user (1) and notice (5) make 13.
    EXPECT_TRUE(first.startsWith("<13>")) << first.constData();
    EXPECT_TRUE(first.endsWith(" Vantrel[" + QByteArray::number(getpid()) + "]: line 0")) << first.constData();
    ::close(daemon);
}
