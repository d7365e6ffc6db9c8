/*
 * Converts the colour between RGB and HSV on integer and float scales, and between RGB and HSI
 * using double trigonometry, where hue is an angle. It also blends two colours and formats one as
 * text. The integer HSV pair rounds to nearest in integer arithmetic throughout. The HSI setters
 * clamp every channel through Byte.
 */
#include "movieplayer/kernel/GColor.h"

#include <algorithm>
#include <cmath>

#include "movieplayer/kernel/GmvMessageFormatter.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
// Clamping before truncation keeps out-of-range HSI results from wrapping around a byte.
uint8_t Byte(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }
}  // namespace

void GColor::SetHSV(int h, int s, int v) {
    // Zero saturation or a negative hue gives a gray at the value.
    if (s == 0 || h < 0) {
        Red = Green = Blue = uint8_t(v);
        return;
    }
    if (h >= 360) h %= 360;
    const int sector = h / 60;
    const int f = h % 60;
    // This is v(255-s)/255 rounded to nearest, by adding half the divisor before dividing.
    const int p = (255 + 2 * v * (255 - s)) / 510;
    int r = 0, g = 0, b = 0;
    if (sector & 1) {
        // This is v(1 - s f/15300) rounded, where 15300 is 255 times 60. Take h 90, s 255 and v
        // 255: sector 1, f 30, p 0 and q 128, which gives red 128, green 255, blue 0.
        const int q = (2 * v * (15300 - s * f) + 15300) / 30600;
        switch (sector) {
        case 1: r = q, g = v, b = p; break;
        case 3: r = p, g = q, b = v; break;
        default: r = v, g = p, b = q; break;
        }
    } else {
        // In even sectors the rising channel uses the degrees left to the sector's end, 60 - f.
        const int t = (2 * v * (15300 - s * (60 - f)) + 15300) / 30600;
        switch (sector) {
        case 0: r = v, g = t, b = p; break;
        case 2: r = p, g = v, b = t; break;
        default: r = t, g = p, b = v; break;
        }
    }
    Red = uint8_t(r), Green = uint8_t(g), Blue = uint8_t(b);
}

void GColor::GetHSV(int* hue, int* saturation, int* value) const {
    const int r = Red, g = Green, b = Blue;
    int max = r;
    char which = 'r';
    if (g > max) max = g, which = 'g';
    if (b > max) max = b, which = 'b';
    const int min = std::min({r, g, b});
    *value = max;
    *saturation = max == 0 ? 0 : (510 * (max - min) + max) / (2 * max);
    // Saturation rounds 255(max-min)/max to nearest, and a gray gets hue 0.
    if (*saturation == 0) {
        *hue = 0;
        return;
    }
    // Hue is 60 times the channel difference over d, rounded, plus the sector base. A negative
    // difference has d added and 60 taken off the base, so every numerator stays non-negative. For
    // 128, 255, 0 the hue is 60 + (255 + 120*127)/510 = 90.
    const int d = max - min;
    if (which == 'r')
        *hue = g >= b ? (d + 120 * (g - b)) / (2 * d) : 300 + (d + 120 * (d + g - b)) / (2 * d);
    else if (which == 'g')
        *hue = r < b ? 120 + (d + 120 * (b - r)) / (2 * d) : 60 + (d + 120 * (d + b - r)) / (2 * d);
    else
        *hue = g < r ? 240 + (d + 120 * (r - g)) / (2 * d) : 180 + (d + 120 * (d + r - g)) / (2 * d);
}

void GColor::SetHSV(float h, float s, float v) {
    float r, g, b;
    if (s == 0) {
        r = g = b = v;
    } else {
        // A hue of exactly 1 wraps to 0 so the sector stays 0 to 5; anything larger falls to the
        // last case.
        const float h6 = h == 1.0f ? 0.0f : h * 6;
        const int i = int(h6);
        const float f = h6 - float(i);
        const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        switch (i) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
        }
    }
    // Channels are truncated, not rounded.
    Red = uint8_t(r * 255), Green = uint8_t(g * 255), Blue = uint8_t(b * 255);
}

void GColor::GetHSV(float* hue, float* saturation, float* value) const {
    const float r = Red / 255.0f, g = Green / 255.0f, b = Blue / 255.0f;
    const float max = std::max({r, g, b}), min = std::min({r, g, b});
    *value = max;
    if (max == 0) {
        *saturation = *hue = 0;
        return;
    }
    *saturation = (max - min) / max;
    if (*saturation == 0) {
        *hue = 0;
        return;
    }
    const float d = max - min;
    float h;
    // Hue is first measured in sixths of a turn from the largest channel.
    if (max == r)
        h = (g - b) / d;
    else if (max == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h /= 6;
    // A red-dominant colour with blue above green comes out negative and wraps into 0 to 1.
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    *hue = h;
}

// Black gets saturation 1. Any gray gets hue 0, which also keeps the theta formula from dividing
// by zero.
void GColor::ConvertRGBToHSI(double r, double g, double b, double* hue, double* saturation, double* intensity) {
    *intensity = (r + g + b) / 3;
    *saturation = *intensity == 0 ? 1 : 1 - std::min({r, g, b}) / *intensity;
    if (r == g && g == b) {
        *hue = 0;
        return;
    }
    // Theta lies in 0 to pi. It stands when blue is below green and is otherwise reflected to 2 pi
    // minus theta.
    const double theta = std::acos(((r - g) + (r - b)) / 2 / std::sqrt((r - g) * (r - g) + (r - b) * (g - b)));
    *hue = b < g ? theta : 2 * kPi - theta;
}

void GColor::ConvertHSIToRGB(double h, double s, double i, double* red, double* green, double* blue) {
    if (h == 0) {
        *red = *green = *blue = i;
        return;
    }
    // m is the smallest channel, i(1-s), and each third of the circle decides which channel takes
    // it.
    const double m = i * (1 - s);
    // x yields one channel from the angle to its sector's centre, at pi/3, pi or 5 pi/3. The third
    // channel follows because the three sum to 3i.
    auto x = [&](double a) {
        const double u = 1.5 * std::tan(a) / std::sqrt(3.0);
        return i * (1.5 + u) - m * (u + 0.5);
    };
    if (h > 0 && h < 2 * kPi / 3) {
        *blue = m;
        *green = x(h - kPi / 3);
        *red = 3 * i - *green - *blue;
    } else if (h >= 2 * kPi / 3 && h < 4 * kPi / 3) {
        *red = m;
        *blue = x(h - kPi);
        *green = 3 * i - *red - *blue;
    } else {
        *green = m;
        *red = x(h - 5 * kPi / 3);
        *blue = 3 * i - *red - *green;
    }
}

void GColor::SetHSI(float h, float s, float i) {
    double r, g, b;
    ConvertHSIToRGB(h, s, i, &r, &g, &b);
    // The HSI result is clamped, not wrapped, when it leaves 0 to 1.
    Red = Byte(r * 255), Green = Byte(g * 255), Blue = Byte(b * 255);
}

void GColor::GetHSI(float* h, float* s, float* i) const {
    double hh, ss, ii;
    ConvertRGBToHSI(Red / 255.0, Green / 255.0, Blue / 255.0, &hh, &ss, &ii);
    *h = float(hh), *s = float(ss), *i = float(ii);
}

// The integer forms speak degrees; the float forms and the conversions radians.
void GColor::SetHSI(int h, int s, int i) { SetHSI(float(h * kPi / 180), s / 255.0f, i / 255.0f); }

// Degrees and 0-255 values are truncated.
void GColor::GetHSI(int* h, int* s, int* i) const {
    float hh, ss, ii;
    GetHSI(&hh, &ss, &ii);
    *h = int(hh * 180 / kPi), *s = int(ss * 255), *i = int(ii * 255);
}

GColor GColor::Blend(GColor a, GColor b, float t) {
    // t 0 gives a, 1 gives b, and floor(v + 0.5) rounds halves up.
    auto mix = [t](uint8_t x, uint8_t y) {
        const float v = float(x) + (float(y) - float(x)) * t;
        return uint8_t(std::floor(v + 0.5f));
    };
    return GColor(mix(a.Red, b.Red), mix(a.Green, b.Green), mix(a.Blue, b.Blue), mix(a.Alpha, b.Alpha));
}

void GColor::Format(char* buffer, size_t size) const {
    GmvMessageFormatter f(buffer, size);
    // The placeholders take the bound integers in bind order.
    f.Parse("RGBA: {0} {1} {2} {3}\n");
    f.BindInt(int32_t(Red));
    f.BindInt(int32_t(Green));
    f.BindInt(int32_t(Blue));
    f.BindInt(int32_t(Alpha));
    f.Finalize();
}
