/*
 * Stores a colour as given, in its own space, and converts only when asked. RGB is the hub: L*a*b*
 * is reached through RGB, and blending and the step to QColor both start from
 * colorUsingRGBSpace(). The two directions of the L*a*b* conversion share one white point and a
 * pair of inverse matrices, so they have to be changed together. Components are clamped on the way
 * into RGB, so what lies outside 0 to 1 is lost there, while alpha passes through unclamped until
 * toQColor().
 */
#include "VLColor.h"

#include "Log.h"

#include <algorithm>
#include <cmath>

namespace {

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

double linearFromSRGB(double value)
{
    // The encoding is a straight line near zero and a power curve above it: 0.5 takes the curve
    // and gives about 0.214.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double sRGBFromLinear(double value)
{
    // The exact inverse needs its threshold on the linear side: 0.04045 / 12.92 is 0.0031308.
    return value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1.0 / 2.4) - 0.055;
}

// sRGB's primaries adapted to D50 (Bradford), the matrix colour-managed systems use for sRGB
// profiles, and its inverse.
constexpr double rgbToXYZ[3][3] = {
    {0.4360747, 0.3850649, 0.1430804},
    {0.2225045, 0.7168786, 0.0606169},
    {0.0139322, 0.0971045, 0.7141733},
};
constexpr double xyzToRGB[3][3] = {
    {3.1338561, -1.6168667, -0.4906146},
    {-0.9787684, 1.9161415, 0.0334540},
    {0.0719453, -0.2289914, 1.4052427},
};

// epsilon is where the cube root and the straight line meet: kappa * epsilon is 8, and (8 + 16) /
// 116 equals the cube root, 6 / 29. Changing one constant alone opens a jump there.
constexpr double epsilon = 216.0 / 24389.0;
constexpr double kappa = 24389.0 / 27.0;

double labF(double t)
{
    return t > epsilon ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
}
double labFInverse(double f)
{
    const double cubed = f * f * f;
    // Testing the cube against epsilon picks the same branch that labF() took for this value.
    return cubed > epsilon ? cubed : (116.0 * f - 16.0) / kappa;
}

}  // namespace

const VLCIELABColorSpace &vl_CIELABColorSpaceRelativeToCIEStandardIlluminantD50()
{
    static const VLCIELABColorSpace space{{96.72, 100.0, 81.427}, {0, 0, 0}, {0, 1, 0, 1}};
    return space;
}

VLColor VLColor::white(double white, double alpha)
{
    return VLColor(Space::White, {white, 0, 0}, alpha);
}

VLColor VLColor::rgb(double red, double green, double blue, double alpha)
{
    return VLColor(Space::RGB, {red, green, blue}, alpha);
}

VLColor VLColor::deviceRGB(double red, double green, double blue, double alpha)
{
    return VLColor(Space::DeviceRGB, {red, green, blue}, alpha);
}

VLColor VLColor::lab(double lightness, double a, double b, double alpha)
{
    return VLColor(Space::Lab, {lightness, a, b}, alpha);
}

VLColor VLColor::fromQColor(const QColor &color)
{
    const QColor rgbColor = color.toRgb();
    return rgb(rgbColor.redF(), rgbColor.greenF(), rgbColor.blueF(), rgbColor.alphaF());
}

VLColor VLColor::colorUsingLabSpace() const
{
    if (colorSpace == Space::Lab)
        return *this;
    const VLColor source = colorUsingRGBSpace();
    const double linear[3] = {linearFromSRGB(source.values[0]), linearFromSRGB(source.values[1]),
                              linearFromSRGB(source.values[2])};
    const auto &white = vl_CIELABColorSpaceRelativeToCIEStandardIlluminantD50().whitePoint;
    double f[3];
    for (int row = 0; row < 3; ++row) {
        const double xyz = rgbToXYZ[row][0] * linear[0] + rgbToXYZ[row][1] * linear[1] + rgbToXYZ[row][2] * linear[2];
        // The white point is scaled to Y = 100 but the matrix yields Y = 1 for white, hence the
        // division by 100.
        f[row] = labF(xyz / (white[size_t(row)] / 100.0));
    }
    return lab(116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2]), alphaValue);
}

VLColor VLColor::colorUsingRGBSpace() const
{
    switch (colorSpace) {
    case Space::RGB:
    case Space::DeviceRGB:
        // A DeviceRGB colour keeps its space here, so it still compares unequal to the same
        // components in RGB.
        return VLColor(colorSpace, {clamp01(values[0]), clamp01(values[1]), clamp01(values[2])}, alphaValue);
    case Space::White:
        return rgb(clamp01(values[0]), clamp01(values[0]), clamp01(values[0]), alphaValue);
    case Space::Lab:
        break;
    }
    const auto &white = vl_CIELABColorSpaceRelativeToCIEStandardIlluminantD50().whitePoint;
    const double fy = (values[0] + 16.0) / 116.0;
    const double f[3] = {fy + values[1] / 500.0, fy, fy - values[2] / 200.0};
    double xyz[3];
    for (int i = 0; i < 3; ++i)
        xyz[i] = labFInverse(f[i]) * white[size_t(i)] / 100.0;
    double rgbValues[3];
    for (int row = 0; row < 3; ++row) {
        const double linear = xyzToRGB[row][0] * xyz[0] + xyzToRGB[row][1] * xyz[1] + xyzToRGB[row][2] * xyz[2];
        // Colours that sRGB cannot show are clipped channel by channel before encoding, so such a
        // colour does not survive a round trip through L*a*b*.
        rgbValues[row] = clamp01(sRGBFromLinear(clamp01(linear)));
    }
    return rgb(rgbValues[0], rgbValues[1], rgbValues[2], alphaValue);
}

VLColor VLColor::blendedColor(double fraction, const VLColor &other) const
{
    const VLColor from = colorUsingRGBSpace();
    const VLColor to = other.colorUsingRGBSpace();
    auto mix = [fraction](double a, double b) { return (1.0 - fraction) * a + fraction * b; };
    // The result is in RGB whatever spaces went in, so an L*a*b* caller must convert again. The
    // fraction is not clamped; 0.25 from 0.2 toward 1.0 gives 0.4.
    return rgb(mix(from.values[0], to.values[0]), mix(from.values[1], to.values[1]), mix(from.values[2], to.values[2]),
               mix(from.alphaValue, to.alphaValue));
}

double VLColor::vl_lightnessComponent() const
{
    VL_ASSERT(space() == Space::Lab);
    return values[0];
}

VLColor VLColor::vl_colorWithLightnessComponent(double lightness) const
{
    VL_ASSERT(space() == Space::Lab);
    return lab(lightness, values[1], values[2], alphaValue);
}

QColor VLColor::toQColor() const
{
    const VLColor color = colorUsingRGBSpace();
    // Alpha has not been clamped by colorUsingRGBSpace(), so it is done here.
    return QColor::fromRgbF(float(color.values[0]), float(color.values[1]), float(color.values[2]),
                            float(clamp01(alphaValue)));
}
