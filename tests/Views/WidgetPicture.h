#pragma once

#include <QImage>
#include <QWidget>

// What a widget paints by itself, without a window background under it, on a transparent picture.
inline QImage vl_paintedAlone(QWidget &view)
{
    QImage picture(view.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    view.render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
    return picture;
}
