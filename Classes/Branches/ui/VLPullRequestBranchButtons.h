#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPushButton>
#include <QWidget>

// The pull-request composer's branch buttons and icon: the destination button on the left with a
// notch in its right side, the source button directly to its right with a point reaching into that
// notch, and the pull-request icon whose background says whether the pull request merges cleanly.
// Painted controls; main thread only.

// The corner radius of the source button's outline.
constexpr double VLPullRequestButtonCornerRadius = 3.0;
// The pull-request glyph of the icon font.
extern const QString VLPullRequestGlyphra;  // U+F009

// The source (head) branch: a rounded rectangle with a point, 6 deep and 12 tall, centred on its
// left side; it looks the same pressed or not. Its title is centred in the part right of the point.
class VLPullRequestSourceButtonCell : public QPushButton {
    Q_OBJECT
public:
    explicit VLPullRequestSourceButtonCell(QWidget *parent = nullptr);
    // The outline for the button's frame (the 6 points of the point included).
    static QPainterPath outlineForFrame(const QRectF &frame);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The destination (base) branch: a rounded rectangle with a notch, 5 deep and 9 tall, cut into the
// middle of its right side; darker while pressed. Clicking it opens the branch chooser.
class VLPullRequestDestinationButtonCell : public QPushButton {
    Q_OBJECT
public:
    explicit VLPullRequestDestinationButtonCell(QWidget *parent = nullptr);
    static QPainterPath outlineForFrame(const QRectF &frame);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The icon at the head of the composer: the glyph in white over a rounded background. Both the
// background colour and the glyph's opacity are animatable properties and redraw when they change.
class VLPullRequestIconView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(double iconAlpha READ iconAlpha WRITE setIconAlpha)
public:
    explicit VLPullRequestIconView(QWidget *parent = nullptr);

    QColor backgroundColor() const { return background; }
    void setBackgroundColor(const QColor &color);
    double iconAlpha() const { return alpha; }
    void setIconAlpha(double value);
    // Set through an animation of the given length in milliseconds (0: at once).
    void setAnimatableBackgroundColor(const QColor &color, int duration = 200);
    void setAnimatableIconAlpha(double value, int duration = 200);
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor background;
    double alpha = 1.0;
};
