#pragma once
// A texture a shader loads by name through the shader manager ("GlowCube.dds", the membrane
// textures): the full mip chain as the file gives it, no filtering on load, box-filtered
// levels, colour key 0 for DDS files.
#include "engine/resource/QelBaseTxtr.h"

class QelShaderTxtr : public QelBaseTxtr {
public:
    // False at once when loaded (the texture stays); otherwise takes the name and loads.
    bool Load(const MoString& name) override;
    static QelTxtrParams CreationParams();
};
