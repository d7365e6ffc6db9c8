#pragma once
// The kernel's 32-bit colour: bytes blue, green, red, alpha in memory, so that read as one
// little-endian word it is 0xAARRGGBB. The HSV and HSI conversions change red, green and
// blue and leave alpha alone.
#include <cstddef>
#include <cstdint>

class GColor {
public:
    uint8_t Blue = 0, Green = 0, Red = 0, Alpha = 0xFF;

    GColor() = default;
    GColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF) : Blue(b), Green(g), Red(r), Alpha(a) {}
    static GColor FromARGB(uint32_t argb) {
        return GColor(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
    }
    uint32_t ToARGB() const { return uint32_t(Alpha) << 24 | uint32_t(Red) << 16 | uint32_t(Green) << 8 | Blue; }
    bool operator==(const GColor& o) const { return ToARGB() == o.ToARGB(); }

    // Hue in degrees, saturation and value 0-255.
    void SetHSV(int hue, int saturation, int value);
    void GetHSV(int* hue, int* saturation, int* value) const;
    // Hue a fraction of a turn, saturation and value 0-1.
    void SetHSV(float hue, float saturation, float value);
    void GetHSV(float* hue, float* saturation, float* value) const;

    // Hue in radians; channels, saturation and intensity 0-1.
    static void ConvertHSIToRGB(double hue, double saturation, double intensity, double* red, double* green,
                                double* blue);
    static void ConvertRGBToHSI(double red, double green, double blue, double* hue, double* saturation,
                                double* intensity);
    // Hue in radians, saturation and intensity 0-1.
    void SetHSI(float hue, float saturation, float intensity);
    void GetHSI(float* hue, float* saturation, float* intensity) const;
    // Hue in degrees, saturation and intensity 0-255.
    void SetHSI(int hue, int saturation, int intensity);
    void GetHSI(int* hue, int* saturation, int* intensity) const;

    // Each channel a + (b - a) t, rounded.
    static GColor Blend(GColor a, GColor b, float t);
    // "RGBA: r g b a\n" into a buffer of `size` bytes (512).
    void Format(char* buffer, size_t size = 512) const;
};
