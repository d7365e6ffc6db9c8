#pragma once
// An effect texture: a full mip chain, filtered with triangle and mirror.
#include "engine/resource/QelBaseTxtr.h"

class QelFxTxtr : public QelBaseTxtr {
public:
    // False at once when loaded; otherwise counts a use, takes the name and loads.
    bool Load(const MoString& name) override;
    // The loader: also the restore after a device reset.
    bool LoadTexture();
    static QelTxtrParams CreationParams();
};
