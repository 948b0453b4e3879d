#pragma once

#include "VLHoverableButton.h"

#include <QColor>

// A hover-tracking button whose title is drawn in one colour normally and in another while the
// pointer rests over it. A colour that is not set (invalid) leaves the title in the colour it has.
// Setting a colour only stores it; the title follows through bindings. Main thread only.
class VLTextButton : public VLHoverableButton {
    Q_OBJECT
public:
    explicit VLTextButton(QWidget *parent = nullptr);
    explicit VLTextButton(const QString &title, QWidget *parent = nullptr);

    QColor textColor() const { return normalColor.get(); }
    void setTextColor(const QColor &color) { normalColor.set(color); }
    QColor hoverTextColor() const { return hoverColor.get(); }
    void setHoverTextColor(const QColor &color) { hoverColor.set(color); }

private:
    void setUp();

    rx::Property<QColor> normalColor;
    rx::Property<QColor> hoverColor;
};
