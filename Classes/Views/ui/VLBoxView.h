#pragma once

#include <QWidget>

// A white area with a one-pixel line along its top and bottom edges, in the palette's control
// highlight colour (Midlight). Main thread only.
class VLBoxView : public QWidget {
    Q_OBJECT
public:
    explicit VLBoxView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
