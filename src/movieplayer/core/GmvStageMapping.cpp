/*
 * Maps a movie's stage, given in twips, onto the host's view frame, given in pixels. Compute
 * multiplies the view size by 20 so both sides are in twips. It then picks the visible stage
 * rectangle, offsets and scales for the fit mode and alignment. The pixel scale and the view
 * matrix are derived from those results. SameAs compares two results without their matrices.
 */
#include "movieplayer/core/GmvStageMapping.h"

#include <cmath>

namespace {

// A quotient that is 0 instead of undefined for a zero divisor (a view without size).
float Ratio(float a, float b) { return b != 0 ? a / b : 0.0f; }

bool SameRect(const GRect<float>& a, const GRect<float>& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// The matrix is reset first, so the early return for a null stage leaves it as the identity.
void GmvStageMapping::Compute(const GRect<float>* stage, const GmvViewFrame& view, int fitMode, int alignment) {
    viewMatrix.SetIdentity();
    // A movie without a frame rectangle gets an empty visible area, zero offsets and unit scales.
    if (!stage) {
        visible = GRect<float>();
        offsetX = offsetY = 0;
        scaleX = scaleY = 1;
        pixelScale = 1;
        return;
    }
    const float W = stage->right - stage->left;
    const float H = stage->bottom - stage->top;
    const float w = float(view.Width) * 20.0f;
    const float h = float(view.Height) * 20.0f;
    const float s = view.Scale;
    const float k = view.AspectRatio;
    float x0 = 0, y0 = 0, x1 = W, y1 = H;

    switch (fitMode) {
    case Fit_NoScale: {
        const float t = w * k * s;
        const float u = h * s;
        // Centring is truncated to whole pixels. For example, W = 11010 and t = 8000 give (5505 -
        // 4000) / 20 = 75.25, which truncates to 75, so x0 = 1500.
        const float centredX = std::trunc((W * 0.5f - t * 0.5f) / 20.0f) * 20.0f;
        const float centredY = std::trunc((H * 0.5f - u * 0.5f) / 20.0f) * 20.0f;
        switch (alignment) {
        case Align_Left: case Align_TopLeft: case Align_BottomLeft: x0 = 0; break;
        case Align_Right: case Align_TopRight: case Align_BottomRight: x0 = W - t; break;
        // Align_Center, Align_Top and Align_Bottom all centre horizontally. The next switch does
        // the same vertically for the centre, left and right cases.
        default: x0 = centredX; break;
        }
        switch (alignment) {
        case Align_Top: case Align_TopLeft: case Align_TopRight: y0 = 0; break;
        case Align_Bottom: case Align_BottomLeft: case Align_BottomRight: y0 = H - u; break;
        default: y0 = centredY; break;
        }
        x1 = x0 + t;
        y1 = y0 + u;
        offsetX = x0 / 20.0f;
        offsetY = y0 / 20.0f;
        scaleX = k * s;
        scaleY = s;
        break;
    }
    case Fit_ExactFit:
        offsetX = offsetY = 0;
        // Each axis is stretched on its own. A view with zero width or height gives a zero scale
        // through Ratio.
        scaleX = Ratio(W, w);
        scaleY = Ratio(H, h);
        break;
    case Fit_ShowAll:
    case Fit_NoBorder:
    // Unknown fit modes are handled as ShowAll. Take a 11000 x 8000 stage in an 800 x 400 view
    // with k = 1, so rx is about 1.45 and ry = 1. ShowAll takes the else branch with e = 16000, x0
    // = -2500 and both scales 1, which adds side bars. NoBorder fits the width instead: e = 5500,
    // y0 = 1250 and scale 0.6875, which crops the top and bottom.
    default: {
        const float rx = Ratio(w * k, W);
        const float ry = Ratio(h, H);
        const bool fitWidth = fitMode == Fit_NoBorder ? rx > ry : rx < ry;
        if (fitWidth) {
            const float e = Ratio(W * h, w * k);
            x0 = 0;
            x1 = W;
            y0 = H * 0.5f - e * 0.5f;
            y1 = y0 + e;
            offsetX = 0;
            offsetY = y0 / 20.0f;
            scaleX = Ratio(W, w);
            scaleY = Ratio(scaleX, k);
        } else {
            const float e = Ratio(H * w * k, h);
            x0 = W * 0.5f - e * 0.5f;
            x1 = x0 + e;
            y0 = 0;
            y1 = H;
            offsetX = x0 / 20.0f;
            offsetY = 0;
            scaleY = Ratio(H, h);
            scaleX = scaleY * k;
        }
        break;
    }
    }
    visible = GRect<float>{x0, y0, x1, y1};
    // The larger of the inverse scales is used. In the NoBorder example, 1 / 0.6875 gives about
    // 1.45.
    pixelScale = (scaleX == 0 || scaleY == 0) ? kZeroScalePixelScale : std::fmax(1.0f / scaleX, 1.0f / scaleY);
    const float mx = Ratio(float(view.Width), x1 - x0);
    const float my = Ratio(float(view.Height), y1 - y0);
    // Maps the visible rectangle onto the view. In the ShowAll example, mx = 800 / 16000 = 0.05,
    // so stage x 0 lands at view.Left + 125.
    viewMatrix = GMatrix2D(mx, 0, float(view.Left) - x0 * mx, 0, my, float(view.Top) - y0 * my);
}

bool GmvStageMapping::SameAs(const GmvStageMapping& other) const {
    // Exact float equality, with no tolerance.
    return SameRect(visible, other.visible) && offsetX == other.offsetX && offsetY == other.offsetY &&
           scaleX == other.scaleX && scaleY == other.scaleY && pixelScale == other.pixelScale;
}
