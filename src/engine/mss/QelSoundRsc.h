#pragma once
// A sound resource: the whole image of a sound file, as the mixer hands it to the sound
// library. The image lives in an ordinary allocation.
#include <cstdint>
#include <vector>

#include "engine/resource/QelRsc.h"

class QelSoundRsc : public QelRsc {
public:
    ~QelSoundRsc() override;
    // Reads the named file through the sound manager (its archives, or its disk folders);
    // false when already loaded, or when the file is missing or empty.
    bool Load(const MoString& name) override;
    void Unload() override;

    const uint8_t* GetData() const { return data_.empty() ? nullptr : data_.data(); }
    uint32_t GetSize() const { return uint32_t(data_.size()); }

private:
    std::vector<uint8_t> data_;
};
