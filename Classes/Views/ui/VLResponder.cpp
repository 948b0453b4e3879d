/*
 * Keeps a table from action name to a handler and an optional validator, and answers each question
 * about an action by a lookup there. Performing an unknown name does nothing, yet validating it
 * gives true, so respondsToAction is what tells whether a name is served.
 */
#include "VLResponder.h"

#include "Log.h"

VLResponder::~VLResponder() = default;

void VLResponder::setActionHandler(const QString &action, ActionHandler handler, ActionValidator validator)
{
    VL_ASSERT(!action.isEmpty());
    VL_ASSERT(handler != nullptr);
    // Replaces an earlier entry whole: registering again without a validator drops the old one.
    actions.insert(action, Entry{std::move(handler), std::move(validator)});
}

void VLResponder::removeActionHandler(const QString &action)
{
    actions.remove(action);
}

bool VLResponder::respondsToAction(const QString &action) const
{
    return actions.contains(action);
}

void VLResponder::performAction(const QString &action, QObject *sender)
{
    const auto entry = actions.constFind(action);
    if (entry != actions.constEnd())
        entry->handler(sender);
}

bool VLResponder::validateAction(const QString &action, QAction *item)
{
    const auto entry = actions.constFind(action);
    return entry == actions.constEnd() || !entry->validator || entry->validator(item);
}

QString VLResponder::responderDescription() const
{
    return QStringLiteral("responder");
}

bool VLResponder::hasValidatorForAction(const QString &action) const
{
    const auto entry = actions.constFind(action);
    return entry != actions.constEnd() && entry->validator;
}
