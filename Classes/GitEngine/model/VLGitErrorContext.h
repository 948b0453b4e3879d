#pragma once

#include "Reactive/Reactive.h"

#include <QString>

// What error translation reads from the connection that ran the failed git work, so that messages
// can name the repository and its remote. VLGitConnection implements it; error translation holds
// the context only while it translates one error.
class VLGitErrorContext {
public:
    virtual ~VLGitErrorContext() = default;

    // The local name of the connection's repository (the last component of its folder's path).
    virtual QString repositoryLocalName() const = 0;
    // One value, the URL of the repository's default remote (a null string when it has none), then
    // completion; fails when the repository's configuration cannot be read. It is subscribed only
    // when a matched message quotes the remote, and may run on the connection's own scheduler.
    virtual rx::Signal<QString> defaultRemoteURLString() const = 0;
};
