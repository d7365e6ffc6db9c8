#pragma once
// Gradient images as resources: one image for every set of equal gradients, found or made
// in the loader's resource library under the gradient's key when a movie is bound, through
// the image maker as any other image.
#include <cstdint>

#include "movieplayer/load/GmvResourceCreator.h"
#include "movieplayer/shape/GmvShapeStyles.h"

class GmvLoadRun;

// The ids under which a movie's gradient fills name their images: the exporter's external
// gradient images, and the ones made when the movie is bound.
constexpr uint32_t kGmvExternalGradientIdBase = 0x50000;
constexpr uint32_t kGmvGradientImageIdBase = 0x70000;

// The image resource of a gradient (a reference for the caller), shared through `states`'
// resource library when it has one; null, with "Failed to create gradient" logged, when no
// image can be made.
GmvResource* Gmv_CreateGradientImage(GmvGradientDef* gradient, GmvLoadStateSet* states,
                                     const GmvGradientDef::Params* params, GMemoryHeap* heap);

// A gradient's image made on the display thread for a fill that has none (a morphed or a
// script-drawn gradient): a holder over the CPU image, whose texture is made on first use.
// Null, with nothing made, when the image cannot be had.
GmvResource* Gmv_MakeGradientImageNow(const GmvGradientDef* gradient, GMemoryHeap* heap);

// Makes a gradient's image when a movie is bound; the data is the GmvGradientDef.
class GmvGradientImageCreator : public GmvResourceCreator {
public:
    static const GmvGradientImageCreator& Instance();
    bool MakeResource(void* data, GCountedRef<GmvResource>* out, const GmvBindContext& context,
                      GMemoryHeap* heap) const override;
};

// Gives a gradient fill read from `run` its image handle: the exporter's image of the
// gradient's sequence number when the movie has external gradient images, else an image each
// binding finds or makes for the gradient.
void Gmv_AttachGradientImage(GmvLoadRun* run, GmvShapeFillStyle* fill);
