#pragma once
// How a movie's stage (twips) is shown in the host's view frame (pixels) for a fit mode and
// an alignment: the part of the stage that fills the view, the offsets and scales that bring
// window coordinates back into the stage, the pixel scale shapes are tessellated for, and
// the matrix from stage twips to window pixels.
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/render/GRenderBackend.h"

struct GmvStageMapping {
    enum FitMode : int { Fit_NoScale = 0, Fit_ShowAll = 1, Fit_ExactFit = 2, Fit_NoBorder = 3 };
    enum Align : int {
        Align_Center = 0,
        Align_Top = 1,
        Align_Bottom = 2,
        Align_Left = 3,
        Align_Right = 4,
        Align_TopLeft = 5,
        Align_TopRight = 6,
        Align_BottomLeft = 7,
        Align_BottomRight = 8,
    };
    // Used for a zero scale, where the view has no size to tessellate for.
    static constexpr float kZeroScalePixelScale = 0.005f;

    // Stage twips shown in the view.
    GRect<float> visible;
    float offsetX = 0, offsetY = 0;
    // Stage pixels per view pixel.
    float scaleX = 1, scaleY = 1;
    float pixelScale = 1;
    GMatrix2D viewMatrix;

    // `stage` is the movie's frame rectangle in twips, null for a movie without one.
    void Compute(const GRect<float>* stage, const GmvViewFrame& view, int fitMode, int alignment);
    // Equal in what a change of the display is judged by (not the matrix).
    bool SameAs(const GmvStageMapping& other) const;
};
