/*
 * Builds and tears down the engine root. The constructor publishes the instance before running
 * each creation step, so a manager built by the order already reaches the root through
 * GetInstance. The destructor stops the loaders and deletes the worlds while every manager still
 * exists, then runs the deletion order, which differs from the creation order, and withdraws the
 * instance last. Worlds are owned here by name and the background loader by slot, each in a map.
 */
#include "engine/core/QelLibMain.h"

#include <new>

#include "common/log/QelLog.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelKnifeTraceMgr.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/light/QelLightMgr.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "engine/movie/QelMoviePlayer.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueueMgr.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelShadowTxtrMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/sync/Sync.h"

namespace {

// A failed allocation leaves the field (and the manager's published pointer) null, and the
// order goes on.
template <class T>
void Make(std::unique_ptr<T>& field) {
    // With std::nothrow a failed allocation yields null instead of throwing; an exception thrown
    // by the constructor itself still propagates.
    field.reset(new (std::nothrow) T);
}

}  // namespace

const std::vector<QelLibMain::Step>& QelLibMain::CreationOrder() {
    // Built once on first call; each step fills exactly one field, and the names are not read in
    // this file.
    static const std::vector<Step> order = {
        {"QelRender", [](QelLibMain& e) { Make(e.m_pRender); }},
        {"QelVDiskMgr", [](QelLibMain& e) { Make(e.m_pVDiskMgr); }},
        {"QelMeshMgr", [](QelLibMain& e) { Make(e.m_pMeshMgr); }},
        {"QelBipDataMgr", [](QelLibMain& e) { Make(e.m_pBipDataMgr); }},
        {"QelAniDataMgr", [](QelLibMain& e) { Make(e.m_pAniDataMgr); }},
        {"QelFxRscMgr", [](QelLibMain& e) { Make(e.m_pFxRscMgr); }},
        {"QelMoviePlayer", [](QelLibMain& e) { Make(e.m_pMoviePlayer); }},
        {"QelTZoneMgr", [](QelLibMain& e) { Make(e.m_pTZoneMgr); }},
        {"QelShadowTxtrMgr", [](QelLibMain& e) { Make(e.m_pShadowTxtrMgr); }},
        {"QelKnifeTraceMgr", [](QelLibMain& e) { Make(e.m_pKnifeTraceMgr); }},
        {"QelShaderMgr", [](QelLibMain& e) { Make(e.m_pShaderMgr); }},
        {"QelRenderQueueMgr", [](QelLibMain& e) { Make(e.m_pRenderQueueMgr); }},
        {"QelLightMgr", [](QelLibMain& e) { Make(e.m_pLightMgr); }},
        {"QelUIFontMgr", [](QelLibMain& e) { Make(e.m_pFontMgr); }},
        {"QelMssMgr", [](QelLibMain& e) { Make(e.m_pMssMgr); }},
        {"QelSoundRscMgr", [](QelLibMain& e) { Make(e.m_pSoundRscMgr); }},
    };
    return order;
}

const std::vector<QelLibMain::Step>& QelLibMain::DeletionOrder() {
    // Resetting a null field does nothing, so a manager that failed to allocate is passed over.
    static const std::vector<Step> order = {
        {"QelUIFontMgr", [](QelLibMain& e) { e.m_pFontMgr.reset(); }},
        {"QelLightMgr", [](QelLibMain& e) { e.m_pLightMgr.reset(); }},
        {"QelRenderQueueMgr", [](QelLibMain& e) { e.m_pRenderQueueMgr.reset(); }},
        {"QelMeshMgr", [](QelLibMain& e) { e.m_pMeshMgr.reset(); }},
        {"QelBipDataMgr", [](QelLibMain& e) { e.m_pBipDataMgr.reset(); }},
        {"QelAniDataMgr", [](QelLibMain& e) { e.m_pAniDataMgr.reset(); }},
        {"QelFxRscMgr", [](QelLibMain& e) { e.m_pFxRscMgr.reset(); }},
        {"QelTZoneMgr", [](QelLibMain& e) { e.m_pTZoneMgr.reset(); }},
        {"QelKnifeTraceMgr", [](QelLibMain& e) { e.m_pKnifeTraceMgr.reset(); }},
        {"QelShaderMgr", [](QelLibMain& e) { e.m_pShaderMgr.reset(); }},
        // The render device deletes its own managers with it.
        {"QelRender", [](QelLibMain& e) { e.m_pRender.reset(); }},
        {"QelShadowTxtrMgr", [](QelLibMain& e) { e.m_pShadowTxtrMgr.reset(); }},
        {"QelMssMgr", [](QelLibMain& e) { e.m_pMssMgr.reset(); }},
        {"QelSoundRscMgr", [](QelLibMain& e) { e.m_pSoundRscMgr.reset(); }},
        {"QelVDiskMgr", [](QelLibMain& e) { e.m_pVDiskMgr.reset(); }},
        {"QelMoviePlayer", [](QelLibMain& e) { e.m_pMoviePlayer.reset(); }},
    };
    return order;
}

QelLibMain* QelLibMain::GetInstance() { return QelSingletonPointer<QelLibMain>::Get(); }

QelLibMain::QelLibMain() {
    // Published first: a manager constructor that asks for the root sees this object, with the
    // fields not yet created still null.
    QelSingletonPointer<QelLibMain>::Publish(this);
    for (const Step& step : CreationOrder()) step.run(*this);
}

QelLibMain::~QelLibMain() {
    QelLogPrintf(u"QelLibMasin::~QelLibMain()");
    // Loaders are stopped and worlds deleted while every manager exists; the two clears after the
    // deletion order find empty maps, because these calls already emptied them.
    DetachAllBgLoader();
    DeleteAllWorld();
    for (const Step& step : DeletionOrder()) step.run(*this);
    m_Loaders.clear();
    m_Worlds.clear();
    // Withdraw compares against this object, so a different root published meanwhile stays in
    // place.
    QelSingletonPointer<QelLibMain>::Withdraw(this);
}

QelWorld* QelLibMain::CreateWorld(const MoString& name) {
    // A duplicate name returns before anything is allocated.
    if (m_Worlds.count(name)) return nullptr;
    auto world = std::make_unique<QelWorld>(name);
    world->SetInterfaceMovie(true);
    // InitFlash receives null when the render device failed to allocate.
    world->InitFlash(m_pRender.get());
    QelWorld* w = world.get();
    m_Worlds.emplace(name, std::move(world));
    // The new world becomes current even while others exist.
    if (m_pRender) m_pRender->SetCurrentWorld(w);
    return w;
}

void QelLibMain::DeleteAllWorld() {
    QelLogPrintf(u"[QelLibMain::DeleteAllWorld]");
    // Each world is deleted in the map's name order while its entry still exists, and the entries
    // are removed afterwards.
    for (auto& [name, world] : m_Worlds) world.reset();
    m_Worlds.clear();
    // Cleared so the render device keeps no pointer to a deleted world.
    if (m_pRender) m_pRender->SetCurrentWorld(nullptr);
}

QelWorld* QelLibMain::FindWorld(const MoString& name) const {
    auto it = m_Worlds.find(name);
    return it == m_Worlds.end() ? nullptr : it->second.get();
}

void QelLibMain::AttachBgLoader(uint8_t threaded) {
    // A second call keeps the existing loader and ignores its new threaded flag.
    if (m_Loaders.count(0)) return;
    auto loader = std::make_unique<QelCommonBgLoader>();
    loader->SetThreaded(threaded != 0);
    // Initialize runs before the loader is stored, so FindBgLoader never returns one that has not
    // started.
    loader->Initialize();
    m_Loaders.emplace(0, std::move(loader));
}

QelBaseBgLoader* QelLibMain::FindBgLoader(uint32_t slot) const {
    auto it = m_Loaders.find(slot);
    return it == m_Loaders.end() ? nullptr : it->second.get();
}

void QelLibMain::DetachAllBgLoader() {
    // Read once before the loop, so the setting decides the same way for every loader.
    const bool bgLoading = m_pRender && m_pRender->IsBgLoading();
    for (auto& [slot, loader] : m_Loaders) {
        if (bgLoading) {
            loader->RequestReset();
            // kInfinite makes both waits block without a timeout, so shutdown stalls until the
            // reset and the thread both finish.
            loader->WaitResetDone(plat::kInfinite);
            loader->Terminate();
            loader->WaitForThread();
            // After the wait the thread has ended; one that ended by an exception never set
            // its exited flag, and waiting again would not change that.
            if (!loader->HasExited()) QelLogPrintf(u"[QelLibMain::DetachAllBgLoader] BGLoader Not Exited");
        }
        // Deleting the loader stops and joins a thread that still runs.
        loader.reset();
    }
    m_Loaders.clear();
}
