#pragma once
// A sound resource: the whole image of a sound file, as the mixer hands it to the sound
// library. The image lives in the sound library's memory, where the library keeps what it
// decoded from it until the image is freed.
#include <cstdint>

#include "engine/resource/QelRsc.h"

class QelSoundRsc : public QelRsc {
public:
    ~QelSoundRsc() override;
    // Reads the named file through the sound manager (its archives, or its disk folders);
    // false when already loaded, or when the file is missing or empty, or the library's memory
    // refuses the image.
    bool Load(const MoString& name) override;
    void Unload() override;

    const uint8_t* GetData() const { return data_; }
    uint32_t GetSize() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};
