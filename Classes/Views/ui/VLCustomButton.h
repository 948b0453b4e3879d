#pragma once

#include "VLRasterizable.h"
#include "VLStretchableImage.h"

#include "Style/VLImage.h"
#include "Style/VLShadow.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QPointF>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class VLLabel;

// A button drawn entirely by the program: a stretchable background image, an optional image at
// its left or right end and a centred title. Every look (background image, image, title, title
// colour, title shadow) can be given for three states, normal, selected (pressed inside) and on,
// and falls back from on to selected to normal. It is momentary, or a toggle whose click flips
// `on` before the action runs, and reports a click to its action block, else to a target's action
// (a slot or invokable method taking the button). Being a QAbstractButton it keeps Qt's keyboard
// focus, Space to click, tab order and the accessible role of a push button; its accessible name
// is its title unless set; disabled, it is drawn faded. Main thread only.
//
// The label and the image view are laid out anew at every draw, so per-state setters (other than
// setImage) only store their value and show on the next draw.
class VLCustomButton : public QAbstractButton, public VLRasterizable {
    Q_OBJECT
public:
    enum State { VLCustomButtonStateNormal = 0, VLCustomButtonStateSelected = 1, VLCustomButtonStateOn = 2 };
    enum Behavior { VLCustomButtonBehaviorMomentary = 0, VLCustomButtonBehaviorToggle = 1 };
    enum ImagePlacement { VLCustomButtonImagePlacementRight = 0, VLCustomButtonImagePlacementLeft = 1 };
    using ActionBlock = std::function<void(VLCustomButton *button)>;

    explicit VLCustomButton(QWidget *parent = nullptr);
    ~VLCustomButton() override;

    QObject *target() const { return actionTarget.data(); }
    void setTarget(QObject *target) { actionTarget = target; }
    // The name of a slot or invokable method of the target, called with the button.
    QByteArray action() const { return actionName; }
    void setAction(const QByteArray &action) { actionName = action; }
    const ActionBlock &actionBlock() const { return block; }
    void setActionBlock(ActionBlock actionBlock) { block = std::move(actionBlock); }

    // True while the button is pressed with the pointer inside it (QAbstractButton's down state).
    bool isSelected() const { return isDown(); }
    void setSelected(bool selected);
    bool isOn() const { return on; }
    void setOn(bool isOn);
    int imagePlacement() const { return placement; }
    void setImagePlacement(int imagePlacement) { placement = imagePlacement; }
    // Only x is used: the image's horizontal offset.
    QPointF imagePadding() const { return padding; }
    void setImagePadding(QPointF imagePadding) { padding = imagePadding; }
    int behavior() const { return buttonBehavior; }
    void setBehavior(int behavior) { buttonBehavior = behavior; }
    // True between a press and the next release.
    bool isTracking() const { return tracking; }

    VLLabel *label() const { return titleLabel; }
    QLabel *imageView() const { return imageLabel; }

    // The per-state members. A setter given an unknown state changes nothing; a getter given one
    // answers the normal value.
    void setBackgroundImage(const std::optional<VLStretchableImage> &image, int state);
    std::optional<VLStretchableImage> backgroundImageForState(int state) const;
    std::optional<VLStretchableImage> currentBackgroundImage() const { return backgroundImageForState(currentState()); }
    void setImage(const VLImage &image, int state);
    VLImage imageForState(int state) const;
    VLImage currentImage() const { return imageForState(currentState()); }
    void setTitle(const QString &title, int state);
    QString titleForState(int state) const;
    QString currentTitle() const { return titleForState(currentState()); }
    void setTitleColor(const QColor &color, int state);
    QColor titleColorForState(int state) const;
    QColor currentTitleColor() const { return titleColorForState(currentState()); }
    void setTitleShadow(const std::optional<VLShadow> &shadow, int state);
    std::optional<VLShadow> titleShadowForState(int state) const;
    std::optional<VLShadow> currentTitleShadow() const { return titleShadowForState(currentState()); }

    // 1 while selected, else 2 while on, else 0.
    int currentState() const;
    // The current background image's name, else the current image's name.
    QString name() const override;
    // Hidden, or nearly transparent (opacity 0.1 or less), buttons let clicks through.
    double alphaValue() const { return alpha; }
    void setAlphaValue(double alphaValue);
    // Whether a click at the point (in the parent's coordinates) lands on the button.
    bool hitTest(const QPoint &point) const;

    // The title's width plus the normal image's width plus twice the image padding, by the larger
    // of the title's and the image's heights.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    template <class T>
    struct PerState {
        std::array<T, 3> values{};
        void set(const T &value, int state)
        {
            if (state >= 0 && state < 3)
                values[size_t(state)] = value;
        }
        // On falls back to selected, selected to normal.
        T get(int state, const std::function<bool(const T &)> &isSet) const
        {
            if (state == VLCustomButtonStateOn && isSet(values[2]))
                return values[2];
            if ((state == VLCustomButtonStateOn || state == VLCustomButtonStateSelected) && isSet(values[1]))
                return values[1];
            return values[0];
        }
    };

    void performClick();
    void applyOpacity();
    void stateDidChange(bool redraw);
    void layoutSubviews();

    QPointer<QObject> actionTarget;
    QByteArray actionName;
    ActionBlock block;
    bool on = false;
    int placement = VLCustomButtonImagePlacementRight;
    QPointF padding;
    int buttonBehavior = VLCustomButtonBehaviorMomentary;
    bool tracking = false;
    double alpha = 1.0;
    VLLabel *titleLabel;
    QLabel *imageLabel;
    PerState<std::optional<VLStretchableImage>> backgroundImages;
    PerState<VLImage> images;
    PerState<QString> titles;
    PerState<QColor> titleColors;
    PerState<std::optional<VLShadow>> titleShadows;
};
