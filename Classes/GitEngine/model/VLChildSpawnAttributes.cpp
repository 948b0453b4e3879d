#include "VLChildSpawnAttributes.h"

#include <csignal>

VLChildSpawnAttributes::VLChildSpawnAttributes(bool startsNewSession)
{
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
    // The child leads its group; a new session makes one as well.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF
                                 | (startsNewSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP));
}

VLChildSpawnAttributes::~VLChildSpawnAttributes()
{
    posix_spawnattr_destroy(&attributes);
}
