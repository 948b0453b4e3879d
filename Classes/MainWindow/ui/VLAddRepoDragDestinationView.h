#pragma once

#include <QStringList>
#include <QWidget>

extern const QString VLAddRepoDragDestinationViewDragDidEnterNotification;
extern const QString VLAddRepoDragDestinationViewDragDidExitNotification;

// The part of a main window that takes folders dragged in from the desktop: a drag is accepted
// when every item is an existing folder that is not an application bundle (a folder ending in
// ".app"), and a drag that started inside this program is refused. A drop sends the action
// "directoriesWereDroppedIntoApp" up the window's responder chain with this view as the sender,
// whose droppedPaths() the window controller then tracks one after another.
//
// Main thread only.
class VLAddRepoDragDestinationView : public QWidget {
    Q_OBJECT
public:
    explicit VLAddRepoDragDestinationView(QWidget *parent = nullptr);

    // Whether a drag of these local paths may be dropped here.
    static bool acceptsPaths(const QStringList &paths);
    // The paths of the last drop.
    const QStringList &droppedPaths() const { return lastDrop; }

Q_SIGNALS:
    // An acceptable drag entered the view.
    void dragDidEnter();
    // A drag left the view or was dropped.
    void dragDidExit();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QStringList lastDrop;
};
