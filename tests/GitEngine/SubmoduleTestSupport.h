#pragma once

#include "UpdateLog.h"

#include "GitEngine/VLExclusiveGitConnection.h"

#include "TempDir.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>

// git refuses local ("file") transports for the clones and fetches it makes inside submodules
// unless the configuration allows them. The engine's git runs read the global configuration that
// GIT_CONFIG_GLOBAL names; while an object of this class lives, that is a file in the temporary
// folder that allows local transports, so that tests can use repositories on disk as remotes.
class LocalTransportsAllowed {
public:
    explicit LocalTransportsAllowed(const TempDir &temp);
    ~LocalTransportsAllowed();
    LocalTransportsAllowed(const LocalTransportsAllowed &) = delete;
    LocalTransportsAllowed &operator=(const LocalTransportsAllowed &) = delete;

private:
    QByteArray previous;
    bool wasSet = false;
};
