#include "MainThread.h"

#include "Log.h"

#include <QCoreApplication>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

namespace vl {

bool isMainThread()
{
    // On Linux the process's first thread has the process id as its thread id; that is the thread
    // that creates the application object and runs its event loop.
    thread_local const bool isMain = pid_t(syscall(SYS_gettid)) == getpid();
    return isMain;
}

void postToMainThread(std::function<void()> block)
{
    QCoreApplication *application = QCoreApplication::instance();
    VL_ASSERT_MSG(application != nullptr, QStringLiteral("The main thread has no event loop: create a QCoreApplication first."));
    QMetaObject::invokeMethod(application, std::move(block), Qt::QueuedConnection);
}

void postToMainThreadAfter(double seconds, std::function<void()> block)
{
    const int milliseconds = seconds <= 0 ? 0 : int(seconds * 1000.0 + 0.5);
    auto start = [milliseconds, block = std::move(block)]() mutable {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, QCoreApplication::instance(), std::move(block));
    };
    if (isMainThread() && QCoreApplication::instance())
        start();
    else
        postToMainThread(std::move(start));
}

}  // namespace vl
