#pragma once

#include "VLGitConnection.h"

// The connection of an exclusive operation: the operations that change the work tree, the index,
// local references or the configuration. It runs at high priority, and the repository's read/write
// queue runs it alone. The Parts that change the repository add their operations here.
class VLExclusiveGitConnection : public VLGitConnection {
public:
    static std::shared_ptr<VLExclusiveGitConnection> create(const std::shared_ptr<VLRepository> &repository);

    static QString connectionType() { return QStringLiteral("Exclusive"); }
    static vl::DispatchPriority schedulerPriority() { return vl::DispatchPriority::High; }
    // The bundle identifier, ".", the class name.
    static QString schedulerName();

    VLExclusiveGitConnection(Private, const std::shared_ptr<VLRepository> &repository);

    QString description() const;

protected:
    std::shared_ptr<VLExclusiveGitConnection> sharedExclusive()
    {
        return std::static_pointer_cast<VLExclusiveGitConnection>(shared_from_this());
    }
};

using VLExclusiveGitConnectionPtr = std::shared_ptr<VLExclusiveGitConnection>;
