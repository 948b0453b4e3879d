#pragma once

#include <spawn.h>

// The spawn attributes of every child program the engine starts itself: no blocked signals, SIGPIPE
// back to its default (a signal the program ignores would stay ignored in the child, and git expects
// SIGPIPE to work), and a process group of its own (or a new session, which makes one too), so that
// ending a stuck child reaches everything it started.
class VLChildSpawnAttributes {
public:
    explicit VLChildSpawnAttributes(bool startsNewSession = false);
    ~VLChildSpawnAttributes();
    VLChildSpawnAttributes(const VLChildSpawnAttributes &) = delete;
    VLChildSpawnAttributes &operator=(const VLChildSpawnAttributes &) = delete;

    const posix_spawnattr_t *get() const { return &attributes; }

private:
    posix_spawnattr_t attributes;
};
