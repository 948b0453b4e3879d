#pragma once

#include <QScrollArea>

// A scroll area the user cannot scroll: it shows no scroll bars and swallows the wheel, so
// neither it nor an enclosing scroll area moves. The program still scrolls it. Main thread only.
class VLDisabledUserScrollingScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit VLDisabledUserScrollingScrollView(QWidget *parent = nullptr);

protected:
    bool viewportEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
