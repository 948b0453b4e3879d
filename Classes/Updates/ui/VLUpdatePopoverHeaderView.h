#pragma once

#include <QWidget>

// The band at the top of the update popover: a light grey fill with a darker and a lighter line
// along its bottom edge. It only paints; the popover puts its title and button on it.
class VLUpdatePopoverHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit VLUpdatePopoverHeaderView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
