// The main function of the benchmarks that need widgets: a Qt application on the offscreen
// platform, throwaway preferences, git that reads neither the user's nor the system's
// configuration, and the dispatch queues wound down before the program ends, so figures do not
// depend on the machine's display or settings.

#include "Dispatch/DispatchQueue.h"
#include "GitEngine/VLGitHandles.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("USE_TEMP_PREFS", "1");
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
    QApplication application(argc, argv);
    vl_initializeLibgit2();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vl::shutDownDispatch(10);
    return 0;
}
