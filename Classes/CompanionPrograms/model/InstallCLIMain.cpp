// The privileged tools installer, started by the application through pkexec. It serves the
// requests on its standard input (see VLInstallCLIConstants.h) and ends with status 0 when that
// input ends. It listens on nothing else, so only the process that started it can talk to it.

#include "VLInstallCLI.h"

#include <cstdio>

int main()
{
    return vl_serveInstallRequests(stdin, stdout, VLInstallCLIConfiguration::forRunningInstaller());
}
