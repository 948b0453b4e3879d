/*
 * Merges the hover state with the two stored colours into one chosen colour and hands that to the
 * title, so a change to any of the three recolours the button without a repaint call from its
 * users.
 */
#include "VLTextButton.h"

#include "Bindings.h"

#include "Views/VLViewExtensions.h"

VLTextButton::VLTextButton(QWidget *parent) : VLHoverableButton(parent)
{
    setUp();
}

VLTextButton::VLTextButton(const QString &title, QWidget *parent) : VLHoverableButton(title, parent)
{
    setUp();
}

void VLTextButton::setUp()
{
    auto chosen = rx::combineLatest(hovering().values(), hoverColor.values(), normalColor.values())
                      .map([](const std::tuple<bool, QColor, QColor> &state) {
                          const auto &[hover, hoverTextColor, textColor] = state;
                          return hover ? hoverTextColor : textColor;
                      })
                      .filter([](const QColor &color) { return color.isValid(); })
                      .distinctUntilChanged();
    rx::bind(chosen, this, [this](const QColor &color) { vl_setButtonTextColor(this, color); });
}
