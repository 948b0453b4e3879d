#pragma once

#include <QColor>

#include <array>

// The colour value of the style catalog. Qt's QColor has no L*a*b* model, and some of the catalog's
// colours are made by changing L* and blending, so the catalog keeps its colours in this value: a
// colour space and its components (each 0 to 1 unless L*a*b*), with an alpha. It converts to QColor
// where a view paints with it.
//
// The grey and RGB spaces hold sRGB-encoded components (this platform has no separate calibrated
// and device spaces). The L*a*b* space is the catalog's one space of that model (see
// VLCIELABColorSpace); conversion goes sRGB -> linear -> XYZ (D50) -> L*a*b* and back, in our own code.
class VLColor {
public:
    enum class Space { White, RGB, DeviceRGB, Lab };

    VLColor() = default;  // transparent black, in RGB
    static VLColor white(double white, double alpha = 1.0);
    static VLColor rgb(double red, double green, double blue, double alpha = 1.0);
    static VLColor deviceRGB(double red, double green, double blue, double alpha = 1.0);
    static VLColor lab(double lightness, double a, double b, double alpha = 1.0);
    // A colour of the platform (a palette colour), taken as RGB.
    static VLColor fromQColor(const QColor &color);

    Space space() const { return colorSpace; }
    // The components without alpha: (white) for White; (red, green, blue) for the RGB spaces;
    // (L*, a*, b*) for Lab. Unused trailing entries are 0.
    const std::array<double, 3> &components() const { return values; }
    double alpha() const { return alphaValue; }

    // The same colour in the catalog's L*a*b* space (itself when it is in it already).
    VLColor colorUsingLabSpace() const;
    // The same colour in RGB, each component clamped to 0...1 (itself when in an RGB space).
    VLColor colorUsingRGBSpace() const;

    // Linear blend in RGB: fraction f of the other colour and 1 - f of this one, alpha included.
    VLColor blendedColor(double fraction, const VLColor &other) const;

    // L*, and the same colour with another L* (a*, b* and alpha kept, the value not clamped). Both
    // require a colour in the L*a*b* space.
    double vl_lightnessComponent() const;
    VLColor vl_colorWithLightnessComponent(double lightness) const;

    QColor toQColor() const;
    operator QColor() const { return toQColor(); }

    bool operator==(const VLColor &other) const = default;

private:
    VLColor(Space space, std::array<double, 3> values, double alpha)
        : colorSpace(space), values(values), alphaValue(alpha)
    {}

    Space colorSpace = Space::RGB;
    std::array<double, 3> values{0, 0, 0};
    double alphaValue = 0;
};

// The one CIE L*a*b* colour space of the catalog: the standard illuminant D50 for the 1964 10-degree
// observer as white point, scaled to Y = 100, black at zero. Its a* and b* range is declared as 0 to
// 1, as the catalog's colours were tuned with it; conversion does not clamp a* and b*.
struct VLCIELABColorSpace {
    std::array<double, 3> whitePoint;
    std::array<double, 3> blackPoint;
    std::array<double, 4> range;  // a* min, a* max, b* min, b* max
};
const VLCIELABColorSpace &vl_CIELABColorSpaceRelativeToCIEStandardIlluminantD50();
