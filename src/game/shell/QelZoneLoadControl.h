#pragma once
// How the world's resources load while a zone or the lobby's scene loads, and when the
// current flow hears that a loading step is done. With background loading on (the client
// properties' "BGLOADING") the steps run on the engine's background loader and their end
// arrives later as the loader's window message (WM_USER + 40 or + 48), which the window
// procedure turns into the flow's notice; with it off the flow's notice runs at once. It also
// makes the zone's sky dome once and hands it the zone's sky textures.
//
// One instance, made with the main window and deleted after the game object.
#include <cstdint>

#include "common/string/MoString.h"

class QelBaseBgLoader;

class QelZoneLoadControl {
public:
    // The common background loader's slot, and the slot whose thread SetLoaderThreadNormal
    // puts back to normal priority.
    static constexpr uint32_t kCommonLoader = 0;
    static constexpr uint32_t kNormalPriorityLoader = 2;

    // Becomes Instance().
    QelZoneLoadControl();
    ~QelZoneLoadControl();
    QelZoneLoadControl(const QelZoneLoadControl&) = delete;
    QelZoneLoadControl& operator=(const QelZoneLoadControl&) = delete;
    static QelZoneLoadControl* Instance();

    // 1 loads in the background, 0 reports the steps at once; forced to 0 while background
    // loading is off. Every attached loader takes background mode as (mode = 1).
    void SetLoadMode(int32_t mode);
    // The next loading step: a preload request to the common loader (completion WM_USER +
    // 40, wake flag 4), or the current flow's notice 1 at once.
    void BeginLoadStep();
    // The resources within `distance`: the common loader's range request (completion
    // WM_USER + 48, wake flag 8), or the current flow's notice 3 at once.
    void RequestLoadRange(float distance);
    void SetRequestSorting(bool on);
    void SetLoaderThreadNormal();
    // The zone's sky: the first call after start or after ClearSkyDome makes the sky dome
    // ("ID_EF_MESH_SKYDOME") on the world's terrain scene manager, and every call gives it the
    // three sky textures. ClearSkyDome releases the terrain's sky and forgets the dome. Both
    // do nothing without the game, its world or the terrain scene manager.
    void SetSkyDome(const MoString& texture1, const MoString& texture2, const MoString& texture3);
    void ClearSkyDome();

    int32_t GetLoadMode() const { return mode_; }
    bool IsSkyDomeMade() const { return skyDomeMade_; }

private:
    // The attached loader of the slot, or null.
    static QelBaseBgLoader* FindLoader(uint32_t slot);
    // A loader that takes requests now: enabled, not terminating, in background mode.
    static QelBaseBgLoader* ReadyCommonLoader();

    int32_t mode_ = 0;
    bool skyDomeMade_ = false;
};
