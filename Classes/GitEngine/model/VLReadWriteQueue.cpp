#include "VLReadWriteQueue.h"

VLReadWriteQueue::VLReadWriteQueue(const QString &name)
    : queueName(name), operationSchedulingQueue(vl::DispatchQueue::createConcurrent(
                           name + QStringLiteral(".operationSchedulingQueue"), vl::DispatchPriority::Low))
{
    VL_ASSERT(!name.isNull());
}

// Operations still waiting or running hold the scheduling queue and the group through their own
// blocks, so they finish normally after the queue object is gone.
VLReadWriteQueue::~VLReadWriteQueue() = default;

QString VLReadWriteQueue::description() const
{
    return QStringLiteral("<VLReadWriteQueue: 0x%1>{ name = %2 }").arg(quintptr(this), 0, 16).arg(queueName);
}
