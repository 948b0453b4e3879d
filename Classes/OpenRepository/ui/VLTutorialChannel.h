#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// What the tutorial page asks of the program, under the names the page uses ("Delegate" in the
// page). VLTutorialPopover serves it.
class VLTutorialPopoverBridging {
public:
    virtual ~VLTutorialPopoverBridging() = default;

    virtual void finishInit() = 0;
    virtual void open() = 0;
    virtual void quit() = 0;
    virtual void close() = 0;
    virtual void complete() = 0;
    // Calls the callback once, on the main thread, at the next event of the trigger.
    virtual void registerForTrigger(const QString &trigger, std::function<void()> callback) = 0;
    // Whether the file was written.
    virtual bool makeLocalChanges(const QString &relativePath, const QString &contents) = 0;
    virtual QString getTutorialLocation() const = 0;
    virtual void updatePopupTarget(const QString &target) = 0;
    virtual void updateHeight(double height) = 0;
};

// The one object the tutorial page sees over the web channel (as "tutorial"); the page's script
// (tutorial-bridge.js) wraps it into the page's "Delegate". Calls from the page arrive as invokable
// methods with plain JSON values and go to the bridging object; calls into the page leave as
// signals, so no script text is ever built from values. A trigger's callback stays in the page,
// known here only by the number the page gave it.
class VLTutorialChannel : public QObject {
    Q_OBJECT
    // Read by the page at start: a value, so that the page's getTutorialLocation() answers at once.
    Q_PROPERTY(QString tutorialLocation READ tutorialLocation CONSTANT)
public:
    explicit VLTutorialChannel(QObject *parent = nullptr);

    // Not owned; may be null (the page's calls then do nothing).
    void setBridge(VLTutorialPopoverBridging *bridge) { m_bridge = bridge; }
    VLTutorialPopoverBridging *bridge() const { return m_bridge; }

    QString tutorialLocation() const;

    // The page's calls.
    Q_INVOKABLE void finishInit();
    Q_INVOKABLE void open();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void close();
    Q_INVOKABLE void complete();
    Q_INVOKABLE void registerForTrigger(const QString &trigger, int callbackID);
    Q_INVOKABLE void makeLocalChanges(const QString &relativePath, const QString &contents);
    Q_INVOKABLE void updatePopupTarget(const QString &target);
    Q_INVOKABLE void updateHeight(double height);

Q_SIGNALS:
    // Asks the page to call its global startTutorial().
    void startTutorial();
    // Asks the page to call the callback it registered under the number.
    void triggerFired(int callbackID);

private:
    VLTutorialPopoverBridging *m_bridge = nullptr;
};
