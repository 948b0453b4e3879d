#pragma once

#include "Style/VLImage.h"

#include <QList>
#include <QWidget>

#include <functional>

class QAccessibleInterface;
class QPainter;

// A row of segments of which one may be selected, drawn without a bezel: each label centred in its
// segment in the style catalog's segmented-control font and colour, the selected one in the
// selected font and colour; segment images are not drawn. A click selects a segment; with keyboard
// focus, Left and Right move the key segment (drawn with a focus line under its label) and Space
// selects it. Subclasses draw their segments and bezel otherwise. Main thread only.
class VLSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit VLSegmentedControl(QWidget *parent = nullptr);

    int segmentCount() const { return int(segments.size()); }
    void setSegmentCount(int count);
    QString label(int segment) const;
    void setLabel(const QString &label, int segment);
    VLImage image(int segment) const;
    void setImage(const VLImage &image, int segment);
    // 0 sizes the segment to its content.
    double width(int segment) const;
    void setWidth(double width, int segment);

    // -1 when no segment is selected.
    int selectedSegment() const { return selected; }
    void setSelectedSegment(int segment);
    // The segment that Space selects: the one the keyboard last moved to, else the selected one.
    int keySegment() const;
    // Selects the segment as a click on it does (segmentSelected is sent when it changes).
    void selectByUser(int segment);
    // A screen reader's view of a control: a tab list whose tabs are the segments (each named by
    // its label, pressed to select it); null for any other object. Installed as a factory by
    // vl_installAccessibleApplication.
    static QAccessibleInterface *accessibleInterface(QObject *object);

    // Where the segment lies: content-sized segments share the room the fixed ones leave.
    QRectF segmentRect(int segment) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // Sent when the user selects a segment (not when the program does).
    void segmentSelected(int segment);

protected:
    // Draws the segment's content into its frame.
    virtual void drawSegment(QPainter &painter, int segment, const QRectF &frame);
    // Draws behind the segments; nothing here.
    virtual void drawBezel(QPainter &painter);
    // The width a content-sized segment asks for.
    virtual double contentWidth(int segment) const;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Segment {
        QString label;
        VLImage image;
        double width = 0;
    };
    int segmentAt(const QPointF &point) const;
    // Changes a segment that exists and lays the control out again.
    void changeSegment(int segment, const std::function<void(Segment &)> &change);

    QList<Segment> segments;
    int selected = -1;
    int key = -1;
};
