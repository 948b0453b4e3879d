// "Vantrel", the program a user starts. When a Vantrel program is already running, a start only
// hands it the folders or link it was given and ends; that is most starts from a terminal, a file
// manager or a link, and the whole program's libraries (the web engine's among them) take a fifth
// of a second just to load. So this small program, which loads Qt's core alone, tries the hand-over
// first and otherwise becomes the whole program ("vantrel-app" beside it) in the same process,
// with the same arguments. Options (anything starting with '-') are the whole program's to read:
// a start with any goes to it directly, which hands over or starts as it always does.

#include "AppShell/VLSingleInstance.h"

#include <QDir>
#include <QStringList>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The whole program's path, beside this one's real location (not argv[0], which may be a link or
// a name found on the PATH).
std::string wholeProgramPath()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "vantrel-app";
    const std::string path(self, size_t(length));
    return path.substr(0, path.rfind('/') + 1) + "vantrel-app";
}

}  // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    const bool options = std::any_of(arguments.begin(), arguments.end(),
                                     [](const QString &argument) { return argument.startsWith(u'-'); });
    if (!options
        && VLSingleInstance::handOffToRunningProgram(
            VLSingleInstance::defaultSocketPath(),
            VLSingleInstance::requestsForArguments(arguments, QDir::currentPath())))
        return 0;

    // Large blocks (the lists of a million-commit history) on huge pages where the system offers
    // them on request: touching a fresh block of tens of megabytes a page of 4 KB at a time costs
    // the window tens of milliseconds in page faults. The allocator reads this
    // when a program starts, so it is set for the whole program here, before it starts.
    // A choice of the user's own stays. The whole program puts back what it was given (in
    // VANTREL_GIVEN_GLIBC_TUNABLES), so that the programs it starts (a terminal, an editor) do not
    // inherit this.
    const char *given = std::getenv("GLIBC_TUNABLES");
    const std::string tunables = given ? given : "";
    if (tunables.find("glibc.malloc.hugetlb") == std::string::npos) {
        ::setenv("VANTREL_GIVEN_GLIBC_TUNABLES", tunables.c_str(), 1);
        ::setenv("GLIBC_TUNABLES", (tunables.empty() ? "" : tunables + ":").append("glibc.malloc.hugetlb=1").c_str(),
                 1);
    }

    const std::string program = wholeProgramPath();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "Vantrel: could not start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
