/*
 * Makes a test fail when a repository it made outlives it. Repositories passed through tracked()
 * are remembered weakly, and a listener added to GoogleTest before main() waits for them to expire
 * when each test ends.
 */
#include "GitEngineTestSupport.h"

#include "Waiting.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex trackedMutex;
std::vector<std::weak_ptr<VLRepository>> trackedRepositories;

// After each test: waits until every repository the test made is gone.
class RepositoryLifetimeListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        std::vector<std::weak_ptr<VLRepository>> repositories;
        {
            std::lock_guard lock(trackedMutex);
            // Taking the list out under the lock lets the wait run without it and gives the next
            // test an empty list.
            repositories.swap(trackedRepositories);
        }
        const bool released = waitUntil(
            [&] {
                return std::all_of(repositories.begin(), repositories.end(),
                                   [](const auto &weak) { return weak.expired(); });
            },
            30);
        if (!released)
            ADD_FAILURE() << info.name()
                          << " left a repository alive after its end: something keeps it (a reference cycle?)";
    }
};

const bool listenerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RepositoryLifetimeListener);
    // The value only gives the lambda a reason to run during static initialization.
    return true;
}();

}  // namespace

VLRepositoryPtr tracked(const VLRepositoryPtr &repository)
{
    if (repository) {
        std::lock_guard lock(trackedMutex);
        trackedRepositories.push_back(repository);
    }
    return repository;
}
