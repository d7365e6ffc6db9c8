#pragma once
// An interface texture: one level, no filtering, never reduced.
#include "engine/resource/QelBaseTxtr.h"

class QelGuiTxtr : public QelBaseTxtr {
public:
    // False at once when loaded; otherwise counts a use, takes the name and loads.
    bool Load(const MoString& name) override;
    // The loader: also the restore after a device reset.
    bool LoadTexture();
    static QelTxtrParams CreationParams();
};
