#pragma once

#include <QWidget>

// The ring beside a commit row whose commit is not on the remote yet: an 11-point circle stroked 3
// points wide, in the bezel colour of the disclosure button, or white on a selected (dark) row.
// The commit list's delegate paints it with paintRing; the widget is the same ring for layouts that
// want one. Main thread only.
class VLUnsyncedIndicator : public QWidget {
    Q_OBJECT
public:
    // Background styles: light (0) or dark (1, a selected row).
    enum BackgroundStyle { Light = 0, Dark = 1 };
    static constexpr int naturalSize = 14;

    explicit VLUnsyncedIndicator(QWidget *parent = nullptr);

    int backgroundStyle() const { return style; }
    void setBackgroundStyle(int backgroundStyle);

    // Strokes the ring into the 14 × 14 square at the origin.
    static void paintRing(QPainter *painter, const QPointF &origin, int backgroundStyle);

    QSize sizeHint() const override { return QSize(naturalSize, naturalSize); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int style = Light;
};
