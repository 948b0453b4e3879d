/*
 * Passes each call of the tutorial page on to the bridging object; without one, calls do nothing.
 */
#include "OpenRepository/VLTutorialChannel.h"

VLTutorialChannel::VLTutorialChannel(QObject *parent) : QObject(parent)
{}

QString VLTutorialChannel::tutorialLocation() const
{
    // The property is CONSTANT, so the page gets no notice of a later value: the bridge must be
    // set before the page reads it.
    return m_bridge ? m_bridge->getTutorialLocation() : QString();
}

void VLTutorialChannel::finishInit()
{
    if (m_bridge)
        m_bridge->finishInit();
}

void VLTutorialChannel::open()
{
    if (m_bridge)
        m_bridge->open();
}

void VLTutorialChannel::quit()
{
    if (m_bridge)
        m_bridge->quit();
}

void VLTutorialChannel::close()
{
    if (m_bridge)
        m_bridge->close();
}

void VLTutorialChannel::complete()
{
    if (m_bridge)
        m_bridge->complete();
}

void VLTutorialChannel::registerForTrigger(const QString &trigger, int callbackID)
{
    if (!m_bridge)
        return;
    // The callback may outlive the channel, so it holds it through a QPointer and drops an event
    // that comes too late. Registering with 7 ends in triggerFired(7).
    const QPointer<VLTutorialChannel> guarded(this);
    m_bridge->registerForTrigger(trigger, [guarded, callbackID] {
        if (guarded)
            Q_EMIT guarded->triggerFired(callbackID);
    });
}

void VLTutorialChannel::makeLocalChanges(const QString &relativePath, const QString &contents)
{
    if (m_bridge)
        m_bridge->makeLocalChanges(relativePath, contents);
}

void VLTutorialChannel::updatePopupTarget(const QString &target)
{
    if (m_bridge)
        m_bridge->updatePopupTarget(target);
}

void VLTutorialChannel::updateHeight(double height)
{
    if (m_bridge)
        m_bridge->updateHeight(height);
}
