/*
 * Reads the time from a replaceable function, or from the system clock when none is set; now()
 * goes through secondsSinceEpoch(), so both follow one source.
 */
#include "VLClock.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

std::mutex sourceMutex;
std::shared_ptr<const std::function<double()>> source;

}  // namespace

double VLClock::secondsSinceEpoch()
{
    // This copy keeps the function alive and lets it run unlocked, so it may itself call setSource
    // without deadlock.
    std::shared_ptr<const std::function<double()>> current;
    {
        std::lock_guard lock(sourceMutex);
        current = source;
    }
    if (current)
        return (*current)();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

QDateTime VLClock::now()
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secondsSinceEpoch() * 1000.0)));
}

void VLClock::setSource(std::function<double()> secondsSinceEpoch)
{
    std::lock_guard lock(sourceMutex);
    source =
        secondsSinceEpoch ? std::make_shared<const std::function<double()>>(std::move(secondsSinceEpoch)) : nullptr;
}
