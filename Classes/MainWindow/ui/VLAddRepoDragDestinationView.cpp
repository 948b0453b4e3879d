/*
 * Takes folders dragged in from outside the program and, on a drop, keeps their paths and sends an
 * action with this view as the sender. The full folder test runs when the drag enters; the drop
 * only reads the local paths again. An accepted enter is announced by one signal, and a leave or a
 * drop by the other.
 */
#include "VLAddRepoDragDestinationView.h"

#include "MainWindow/VLMainWindowMenuValidation.h"
#include "Views/VLActionRouter.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

const QString VLAddRepoDragDestinationViewDragDidEnterNotification =
    QStringLiteral("VLAddRepoDragDestinationViewDragDidEnterNotification");
const QString VLAddRepoDragDestinationViewDragDidExitNotification =
    QStringLiteral("VLAddRepoDragDestinationViewDragDidExitNotification");

namespace {

// The local paths a drag carries; none when any of its URLs is not a local file.
QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        paths.append(url.toLocalFile());
    }
    return paths;
}

}  // namespace

VLAddRepoDragDestinationView::VLAddRepoDragDestinationView(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
}

bool VLAddRepoDragDestinationView::acceptsPaths(const QStringList &paths)
{
    // Without this check the loop would accept an empty list, which is how localPaths reports a
    // drag it cannot use.
    if (paths.isEmpty())
        return false;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // Only the text after the last dot counts: "Tool.APP" is refused, "Tool.app.old" is not.
        if (!info.isDir() || info.suffix().compare(QStringLiteral("app"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

void VLAddRepoDragDestinationView::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag that started in this program (a row of one of its lists, say) is not a folder to add.
    if (event->source() || !acceptsPaths(localPaths(event->mimeData()))) {
        event->ignore();
        return;
    }
    Q_EMIT dragDidEnter();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void VLAddRepoDragDestinationView::dragLeaveEvent(QDragLeaveEvent *event)
{
    Q_EMIT dragDidExit();
    event->accept();
}

void VLAddRepoDragDestinationView::dropEvent(QDropEvent *event)
{
    // A drop arrives in place of a leave event, so the exit is signalled here, before the check
    // that may ignore the drop.
    Q_EMIT dragDidExit();
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // Set before the action is sent, since its receiver reads droppedPaths() from this view.
    lastDrop = paths;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    VLActionRouter::sendAction(VLMainWindowAction::directoriesWereDroppedIntoApp, this, window());
}
