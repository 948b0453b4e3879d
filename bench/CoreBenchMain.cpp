// The main function of the benchmarks of the core library: a Qt core application for the
// schedulers, throwaway preferences, and git that reads neither the user's nor the system's
// configuration, so figures do not depend on the machine's settings.

#include "GitEngine/VLGitHandles.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    qputenv("USE_TEMP_PREFS", "1");
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
    QCoreApplication application(argc, argv);
    vl_initializeLibgit2();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
