#pragma once

#include <QHash>
#include <QString>

#include <functional>

class QAction;
class QObject;

// Something that can serve actions sent along the responder chain (see VLActionRouter): widgets
// that derive from it, view controllers, window controllers and the application's responder. An
// action is a name, such as "toggleAll"; a responder serves the names it has handlers for.
class VLResponder {
public:
    using ActionHandler = std::function<void(QObject *sender)>;
    // Whether a menu item or control that sends the action here is enabled; it may also retitle it.
    using ActionValidator = std::function<bool(QAction *item)>;

    VLResponder() = default;
    virtual ~VLResponder();
    VLResponder(const VLResponder &) = delete;
    VLResponder &operator=(const VLResponder &) = delete;

    void setActionHandler(const QString &action, ActionHandler handler, ActionValidator validator = {});
    void removeActionHandler(const QString &action);

    virtual bool respondsToAction(const QString &action) const;
    virtual void performAction(const QString &action, QObject *sender);
    // The action's validator's answer; yes for an action without one.
    virtual bool validateAction(const QString &action, QAction *item);
    // A name for the chain's log lines.
    virtual QString responderDescription() const;

protected:
    bool hasValidatorForAction(const QString &action) const;

private:
    struct Entry {
        ActionHandler handler;
        ActionValidator validator;
    };
    QHash<QString, Entry> actions;
};
