#pragma once

#include <QColor>
#include <QWidget>

// A view filled with one colour, optionally with rounded corners: the type badge of the release
// notes, the clone progress view, the boxes of the diffstat. Without a colour (invalid) it takes
// the window background colour. It is opaque (Qt paints nothing under it) exactly while its
// corners are square. Setters only store; the screen asks for the repaint. Main thread only.
class VLOpaqueView : public QWidget {
    Q_OBJECT
public:
    explicit VLOpaqueView(QWidget *parent = nullptr);

    QColor backgroundColor() const { return fill; }
    void setBackgroundColor(const QColor &color) { fill = color; }
    double cornerRadius() const { return radius; }
    void setCornerRadius(double cornerRadius);
    bool isOpaque() const { return radius == 0; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor fill;
    double radius = 0;
};
