#include "VLPaintProbe.h"

#include "Diff/VLImageDiffView.h"
#include "Diff/VLTextDiffViewTextView.h"
#include "Views/VLNonInterpolatingImageView.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QWidget>

#include <unistd.h>

bool VLPaintProbe::isRequested()
{
    return qEnvironmentVariableIsSet("VANTREL_PAINT_PROBE");
}

VLPaintProbe::VLPaintProbe(QObject *parent) : QObject(parent)
{}

void VLPaintProbe::report(const QString &line)
{
    // Straight to the descriptor: the reader times the line by its arrival.
    const QByteArray bytes = (QStringLiteral("Painted: ") + line + QLatin1Char('\n')).toUtf8();
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
}

bool VLPaintProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);

    // A window counts as painted with the first paint of anything inside it.
    QWidget *window = widget->window();
    if (window && !paintedWindows.contains(window)) {
        paintedWindows.insert(window);
        connect(window, &QObject::destroyed, this, [this, window] { paintedWindows.remove(window); });
        report(QStringLiteral("window \"%1\"").arg(window->windowTitle()));
    }

    // An item view paints through its viewport.
    if (auto *list = qobject_cast<QAbstractItemView *>(widget->parentWidget());
        list && list->viewport() == widget && list->model()) {
        const QRect area = widget->rect();
        const auto topLevelRow = [](QModelIndex index) {
            while (index.parent().isValid())
                index = index.parent();
            return index.row();
        };
        const QModelIndex top = list->indexAt(QPoint(1, area.top() + 1));
        const QModelIndex bottom = list->indexAt(QPoint(1, area.bottom() - 1));
        const int rows = list->model()->rowCount();
        const int first = top.isValid() ? topLevelRow(top) : -1;
        const int last = bottom.isValid() ? topLevelRow(bottom) : (rows > 0 && first >= 0 ? rows - 1 : -1);
        const QString name = list->accessibleName().isEmpty() ? list->objectName() : list->accessibleName();
        // Where the first row on screen is, so that the driver can click rows.
        const QRect firstRow = top.isValid() ? list->visualRect(top) : QRect();
        const QPoint origin = widget->mapToGlobal(firstRow.topLeft());
        const QString state =
            QStringLiteral("list \"%1\" rows %2 showing %3 to %4 current %5 first row at %6,%7 height %8")
                .arg(name)
                .arg(rows)
                .arg(first)
                .arg(last)
                .arg(list->currentIndex().isValid() ? topLevelRow(list->currentIndex()) : -1)
                .arg(origin.x())
                .arg(origin.y())
                .arg(firstRow.height());
        if (listStates.value(list) != state) {
            if (!listStates.contains(list))
                connect(list, &QObject::destroyed, this, [this, list] { listStates.remove(list); });
            listStates.insert(list, state);
            report(state);
        }
        return false;
    }

    // A diff too large to show as text (or a binary one) shows its preview: counted once the
    // preview's picture is painted, once per diff.
    if (auto *picture = qobject_cast<VLNonInterpolatingImageView *>(widget)) {
        auto *preview = qobject_cast<VLImageDiffView *>(picture->parentWidget());
        if (preview && !picture->image().isNull() && paintedDiffs.value(preview) != preview->viewModel().get()) {
            if (!paintedDiffs.contains(preview))
                connect(preview, &QObject::destroyed, this, [this, preview] { paintedDiffs.remove(preview); });
            paintedDiffs.insert(preview, preview->viewModel().get());
            report(QStringLiteral("preview of a diff"));
        }
        return false;
    }

    // A diff view may be handed another diff; each diff counts once.
    if (auto *diff = qobject_cast<VLTextDiffViewTextView *>(widget);
        diff && diff->diff() && paintedDiffs.value(diff) != diff->diff().get()) {
        if (!paintedDiffs.contains(diff))
            connect(diff, &QObject::destroyed, this, [this, diff] { paintedDiffs.remove(diff); });
        paintedDiffs.insert(diff, diff->diff().get());
        report(QStringLiteral("diff of %1 lines").arg(qsizetype(diff->diff()->lines().size())));
    }
    return false;
}
