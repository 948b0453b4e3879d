#pragma once

#include <QProxyStyle>

// The program's widget style: Fusion, so the program looks the same on every desktop, with what
// this program draws differently. Dialog buttons carry no stock icons (a floppy disk on Save, a red
// cross on Cancel) that a desktop theme would add: no other control of the program has them.
// Install it with vl_installApplicationStyle() before the first window is made.
class VLApplicationStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over Fusion; or over the given style, which this style then owns.
    VLApplicationStyle();
    explicit VLApplicationStyle(QStyle *baseStyle);

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

// Makes a new VLApplicationStyle the application's style (the application owns it). Needs a
// QApplication.
void vl_installApplicationStyle();
