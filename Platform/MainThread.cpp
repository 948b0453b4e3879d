#include "MainThread.h"

#include "Dispatch/WorkerPool.h"
#include "Log.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <deque>
#include <mutex>

#include <sys/syscall.h>
#include <unistd.h>

namespace vl {

namespace {

// The blocks waiting for the main thread. Each post queues its block and posts one event to a
// receiver on the main thread, which runs the oldest block, so blocks keep their place among the
// loop's other events. The receiver is made when the first block comes and destroyed with the
// application object; from then on blocks are dropped instead of reaching a dead object.
class MainThreadQueue {
public:
    static MainThreadQueue &shared()
    {
        // Never destroyed: other threads may post while the program exits.
        static MainThreadQueue *queue = new MainThreadQueue;
        return *queue;
    }

    void post(std::function<void()> block)
    {
        std::unique_lock lock(mutex);
        if (!attachLocked()) {
            const bool first = !std::exchange(dropLogged, true);
            lock.unlock();
            if (first)
                VL_LOG(
                    QStringLiteral("Work for the main thread was dropped: there is no application object to run it."));
            return;  // the block is released here, unrun
        }
        blocks.push_back(std::move(block));
        // Posting under the lock keeps the receiver alive: it is destroyed only after it was
        // detached under the same lock.
        QMetaObject::invokeMethod(
            receiver, [] { shared().runOne(); }, Qt::QueuedConnection);
    }

private:
    // Whether a receiver on the main thread is in place; makes it for a live application object.
    bool attachLocked()
    {
        if (receiver)
            return true;
        QCoreApplication *application = QCoreApplication::instance();
        if (!application || application == goneApplication)
            return false;
        receiver = new QObject;
        receiver->moveToThread(application->thread());
        attachedApplication = application;
        qAddPostRoutine(&MainThreadQueue::applicationGoing);
        return true;
    }

    void runOne()
    {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex);
            if (blocks.empty())
                return;
            block = std::move(blocks.front());
            blocks.pop_front();
        }
        block();
    }

    // Runs on the main thread at the start of the application object's destructor.
    static void applicationGoing()
    {
        MainThreadQueue &queue = shared();
        std::deque<std::function<void()>> dropped;
        QObject *receiver = nullptr;
        {
            std::lock_guard lock(queue.mutex);
            receiver = std::exchange(queue.receiver, nullptr);
            queue.goneApplication = std::exchange(queue.attachedApplication, nullptr);
            dropped.swap(queue.blocks);
            if (!dropped.empty())
                queue.dropLogged = true;
        }
        delete receiver;
        if (!dropped.empty())
            VL_LOG(QStringLiteral(
                       "%1 blocks waiting for the main thread were dropped: the application object is going away.")
                       .arg(dropped.size()));
    }

    std::mutex mutex;
    QObject *receiver = nullptr;
    QCoreApplication *attachedApplication = nullptr;
    QCoreApplication *goneApplication = nullptr;
    std::deque<std::function<void()>> blocks;
    bool dropLogged = false;
};

}  // namespace

bool isMainThread()
{
    // On Linux the process's first thread has the process id as its thread id; that is the thread
    // that creates the application object and runs its event loop.
    thread_local const bool isMain = pid_t(syscall(SYS_gettid)) == getpid();
    return isMain;
}

void postToMainThread(std::function<void()> block)
{
    MainThreadQueue::shared().post(std::move(block));
}

DelayedBlock postToMainThreadAfter(double seconds, std::function<void()> block)
{
    if (seconds <= 0) {
        postToMainThread(std::move(block));
        return {};
    }
    const auto due = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    return detail::TimerThread::shared().add(
        due, [block = std::move(block)]() mutable { postToMainThread(std::move(block)); });
}

}  // namespace vl
