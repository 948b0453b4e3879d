#pragma once

#include <QWidget>

class QLabel;

// Fills an empty area (a list without commits, a pane with nothing selected) with a short message:
// a primary line and an optional secondary line right below it, both centred horizontally, the
// primary line's bottom edge 40 % of the view's height below its top. The labels keep their
// natural sizes and follow every change of their texts and of the view's size. Main thread only.
class VLPlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit VLPlaceholderView(bool hasSecondaryLabel = true, QWidget *parent = nullptr);

    QLabel *primaryLabel() const { return primary; }
    // Null for a placeholder made without one.
    QLabel *secondaryLabel() const { return secondary; }

    QString primaryText() const;
    void setPrimaryText(const QString &text);
    // Ignored without a secondary label.
    QString secondaryText() const;
    void setSecondaryText(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeLabels();

    QLabel *primary;
    QLabel *secondary = nullptr;
};
