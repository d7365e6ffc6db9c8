#pragma once
// A terrain texture: a full mip chain with box-filtered levels. The patch renderer may ask
// for it in system memory, read it there and then move it to the default pool.
#include "engine/resource/QelBaseTxtr.h"

class QelTerrainTxtr : public QelBaseTxtr {
public:
    // In video memory (the system-memory flag clear).
    bool Load(const MoString& name) override;
    // False at once when loaded; otherwise counts a use, takes the name and the flag and loads.
    bool Load(const MoString& name, bool systemMemory);
    // The loader: also the restore after a device reset.
    bool LoadTexture();
    // A loaded system-memory texture becomes a default-pool one of the same size, levels
    // and format (copied with UpdateTexture); false when it is none or the copy fails.
    bool ConvertSystemtoVideo();

    bool IsSystemMemory() const { return systemMemory_; }
    void SetSystemMemory(bool on) { systemMemory_ = on; }
    static QelTxtrParams CreationParams(bool systemMemory);

private:
    bool systemMemory_ = false;
};
