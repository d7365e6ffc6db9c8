#pragma once
// State 27: the input-method manager, as the script side calls it. The input-method code
// installs one when the movie has input-method support; System.IME answers fixed
// defaults without it.
#include <cstdint>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GmvIMEManager : public GmvStateRefBase {
public:
    GmvIMEManager() : GmvStateRefBase(State_ImeController) {}
    ~GmvIMEManager() override;

    // The mode's name, such as "KOREAN".
    virtual GString GetConversionMode() = 0;
    virtual bool GetEnabled() = 0;
    virtual bool SetCompositionString(const char* text) = 0;
    virtual bool SetConversionMode(int32_t mode) = 0;
    virtual bool SetEnabled(bool enabled) = 0;
};
