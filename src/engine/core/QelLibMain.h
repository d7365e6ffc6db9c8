#pragma once
// The root object of the engine, one per process: its constructor creates the engine's
// managers in a fixed order, its destructor stops the background loader, deletes the
// worlds and deletes the managers in a second fixed order. It keeps the worlds by name and
// the background loader. The managers publish themselves; the rest of the engine and the
// game reach them only through their own GetInstance, never through these fields.
//
// Managers of parts of the engine not built yet are absent from both orders, as after a
// failed allocation, which the orders already allow for.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/string/MoString.h"

class QelRender;
class QelVDiskMgr;
class QelMeshMgr;
class QelBipDataMgr;
class QelAniDataMgr;
class QelFxRscMgr;
class QelTZoneMgr;
class QelShadowTxtrMgr;
class QelShaderMgr;
class QelKnifeTraceMgr;
class QelLightMgr;
class QelUIFontMgr;
class QelRenderQueueMgr;
class QelSoundRscMgr;
class QelMssMgr;
class QelMoviePlayer;
class QelWorld;
class QelBaseBgLoader;

class QelLibMain {
public:
    // A step of the creation or deletion order: the manager's class and what it does.
    struct Step {
        const char* name;
        void (*run)(QelLibMain& engine);
    };

    QelLibMain();
    virtual ~QelLibMain();
    QelLibMain(const QelLibMain&) = delete;
    QelLibMain& operator=(const QelLibMain&) = delete;
    static QelLibMain* GetInstance();

    static const std::vector<Step>& CreationOrder();
    static const std::vector<Step>& DeletionOrder();

    // A new world under the name, made the render device's current world; null, changing
    // nothing, when a world of that exact name exists.
    QelWorld* CreateWorld(const MoString& name);
    // Deletes every world in name order and clears the render device's current world.
    void DeleteAllWorld();
    QelWorld* FindWorld(const MoString& name) const;

    // Creates the background loader in slot 0, with the threaded flag, and starts it; does
    // nothing while slot 0 holds one.
    void AttachBgLoader(uint8_t threaded);
    // The loader of the slot (only 0 is ever filled), or null.
    QelBaseBgLoader* FindBgLoader(uint32_t slot) const;
    // Stops every loader and deletes it: with the background-loading setting on, a reset,
    // termination and a wait for its thread; with it off, the thread is joined as the loader
    // is deleted. A thread that ended without its exited flag (by an exception) is logged
    // once and its loader deleted.
    void DetachAllBgLoader();
    const std::map<uint32_t, std::unique_ptr<QelBaseBgLoader>>& GetBgLoaders() const { return m_Loaders; }

    QelRender* GetRender() const { return m_pRender.get(); }

    // Set by the game's start-up on a machine with less than 550 MB of physical memory.
    uint8_t m_bLowMemory = 0;

private:
    std::map<MoString, std::unique_ptr<QelWorld>> m_Worlds;
    std::unique_ptr<QelRender> m_pRender;
    std::unique_ptr<QelMeshMgr> m_pMeshMgr;
    std::unique_ptr<QelBipDataMgr> m_pBipDataMgr;
    std::unique_ptr<QelAniDataMgr> m_pAniDataMgr;
    std::unique_ptr<QelFxRscMgr> m_pFxRscMgr;
    std::unique_ptr<QelMoviePlayer> m_pMoviePlayer;
    std::unique_ptr<QelVDiskMgr> m_pVDiskMgr;
    std::unique_ptr<QelTZoneMgr> m_pTZoneMgr;
    std::unique_ptr<QelShadowTxtrMgr> m_pShadowTxtrMgr;
    std::unique_ptr<QelShaderMgr> m_pShaderMgr;
    std::unique_ptr<QelKnifeTraceMgr> m_pKnifeTraceMgr;
    std::unique_ptr<QelMssMgr> m_pMssMgr;
    std::unique_ptr<QelSoundRscMgr> m_pSoundRscMgr;
    std::map<uint32_t, std::unique_ptr<QelBaseBgLoader>> m_Loaders;
    std::unique_ptr<QelRenderQueueMgr> m_pRenderQueueMgr;
    std::unique_ptr<QelLightMgr> m_pLightMgr;
    std::unique_ptr<QelUIFontMgr> m_pFontMgr;
};
