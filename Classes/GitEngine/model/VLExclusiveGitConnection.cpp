/*
 * Creates shared-owned connections whose priority and scheduler name come from static functions,
 * callable before the base class is constructed.
 */
#include "VLExclusiveGitConnection.h"

#include "Bundle.h"

std::shared_ptr<VLExclusiveGitConnection>
VLExclusiveGitConnection::create(const std::shared_ptr<VLRepository> &repository)
{
    // The operations call shared_from_this, which needs an existing shared_ptr owner.
    return std::make_shared<VLExclusiveGitConnection>(Private(), repository);
}

QString VLExclusiveGitConnection::schedulerName()
{
    return vl::bundleIdentifier() + QStringLiteral(".VLExclusiveGitConnection");
}

VLExclusiveGitConnection::VLExclusiveGitConnection(Private, const std::shared_ptr<VLRepository> &repository)
    : VLGitConnection(Private(), repository, schedulerPriority(), schedulerName())
{}

QString VLExclusiveGitConnection::description() const
{
    // Base 16 without padding: address 255 prints as 0xff.
    return QStringLiteral("<VLExclusiveGitConnection: 0x%1>").arg(quintptr(this), 0, 16);
}
