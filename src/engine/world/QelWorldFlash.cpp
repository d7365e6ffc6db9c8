// The world's interface movies: the movie loader with the game's states, loading into the
// 32 slots with the fonts the movies share, the advance and display passes, the lookup of
// exported resources and the movie player's memory report.
#include <cstring>
#include <string>

#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "common/thread/QelAutoLock.h"
#include "engine/core/QelApp.h"
#include "engine/core/QelDataPath.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelFlashFileOpener.h"
#include "engine/resource/QelGfxImageLoader.h"
#include "engine/world/QelAppCommandHandler.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelSystemTextClipboard.h"
#include "engine/world/QelWorld.h"
#include "movieplayer/font/GmvFontLib.h"
#include "movieplayer/font/GmvFontMap.h"
#include "engine/gui/QelUIFontMgr.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "movieplayer/font/GmvWin32FontProvider.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/ime/GmvIME.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvZlibState.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "platform/process/Process.h"
#include "platform/render/Device.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"
#include "platform/window/Clipboard.h"
#include "platform/window/Window.h"

using namespace plat::d3d;

namespace {

// The interface folder, made by the first world.
const std::string& InterfaceFolder() {
    static const std::string folder = std::string(kQelDataPath) + "FlashUI\\";
    return folder;
}

// The movie that lets the player choose the language: the fonts depend on its choice.
constexpr char kLanguageMovie[] = "selectedlanguage";
// The longest path a movie slot keeps.
constexpr size_t kMaxMoviePath = QelFlashMovie::kPathSize - 1;

// The font movie of each language index; any other index takes the English one, and the
// Korean one stands in when the language's movie cannot be made.
constexpr const char* kFontLanguages[] = {"kr", "jp", "en", "ch", "tw", "ge", "ge", "ge", "ru", "us"};
constexpr const char* kFallbackFontLanguage = "kr";
constexpr const char* kOtherFontLanguage = "en";
// The glyph cache's raster scale and steady frames the movies are drawn with.
constexpr float kMaxRasterScale = 3.0f;
constexpr int32_t kSteadyCount = 2;

std::string FontMoviePath(const char* language) {
    // The folder name alone: the font movies are looked up beside the movies.
    return plat::FormatA("%sfonts_%s%s", "FlashUI\\", language, ".swf");
}

template <class T>
GCountedRef<T> Own(T* object) {
    return GCountedRef<T>::Adopt(object);
}

}  // namespace

// The pointer is into a function-local static string, so it stays valid for the rest of the
// process and is the same for every world.
const char* QelWorld::GetInterfaceFolder() { return InterfaceFolder().c_str(); }

const char16_t* QelWorld::GetInterfaceFolderW() {
    // The wide copy is made on the first call only and is kept for the process.
    static const MoString folder = AnsiToWide(InterfaceFolder().c_str());
    return folder.c_str();
}

// The render device and its device are kept even when the flag, an existing loader or a missing
// global heap stops the set-up. A second call therefore updates them but never makes a second
// loader.
void QelWorld::InitFlash(QelRender* render) {
    m_pRender = render;
    m_pDevice = render ? render->GetDevice() : nullptr;
    // The loader's states live in the movie player's heaps; a process without its system
    // has no movies.
    if (!m_bInterfaceMovie || m_pGfxLoader || !GMemoryHeap::GetGlobalHeap()) return;

    // The loader is built over a plain file opener, a zlib state and this JPEG codec. The states
    // assigned after it are the game's own.
    auto codec = Own(new GmvJpegCodecState(Own(GmvJpegSystem::Create()).Get()));
    m_pGfxLoader = new GmvLoader(Own(new GmvFileOpener).Get(), Own(new GmvZlibState).Get(), codec.Get());
    GmvLoader& loader = *m_pGfxLoader;
    loader.AssignState(State_FileOpener, Own(new QelFlashFileOpener).Get());
    loader.AssignState(State_ImageMaker, Own(new GmvImageMaker(false)).Get());
    loader.AssignState(State_PNG, Own(new GmvPNGState).Get());
    // The handler is kept as a raw pointer by the world as well as by the loader. ReleaseFlashAll
    // lets it go with Release, not delete.
    m_pCommandHandler = new QelAppCommandHandler(this);
    loader.AssignState(State_FSCommandHandler, m_pCommandHandler);
    loader.AssignState(State_GameObject, Own(new GmvStateRefBase(State_GameObject)).Get());
    // Without the movie renderer images resolve to no holder and nothing is drawn.
    if (GRendererD3DxImpl* renderer = render ? render->GetGfxRenderer() : nullptr)
        loader.AssignState(State_RendererBinding,
                           Own(new GmvRenderSettingsState(renderer, GmvRenderSettingsState::Flag_EdgeAA)).Get());
    // m_hNextViewer is the viewer that headed the clipboard chain before this window. It is kept
    // so that ReleaseFlashAll can take the window out of the chain with it.
    m_hWindow = QelApp::GetEngineWindow();
    if (m_hWindow) m_hNextViewer = plat::SetClipboardViewer(m_hWindow);
    // The clipboard state is assigned even without a window, but no clipboard change notices
    // arrive then, because the window never joined the chain.
    loader.AssignState(State_Clipboard, Own(new QelSystemTextClipboard).Get());
    if (m_hWindow) {
        auto ime = Own(new GmvIME(m_hWindow));
        if (ime) {
            ime->Init(0);
            // For example, the candidate list is loaded from ".\\FlashUI\\IME.swf" when the
            // interface folder is ".\\FlashUI\\".
            ime->SetCandidateListPath((InterfaceFolder() + "IME.swf").c_str());
            loader.AssignState(State_ImeController, ime.Get());
        }
        // The font provider draws its faces through the engine window's device context, taken here
        // once for the loader's lifetime.
        loader.AssignState(State_FontProvider, Own(new GmvWin32FontProvider(plat::GetDC(m_hWindow))).Get());
    }
    loader.AssignState(State_ImageLoader, Own(new QelGfxImageLoader).Get());
}

namespace {
// The interface movies' font aliases and the base names the font manager maps.
struct FontAlias {
    const char* alias;
    const char* base;
    uint32_t style;
};
constexpr uint32_t kBold = GmvFontMap::Map_Bold, kItalic = GmvFontMap::Map_Italic;
constexpr FontAlias kFontAliases[] = {
    {"$TitleFont", "$TitleFont", 0},           {"$TitleFontBold", "$TitleFont", kBold},
    {"$NormalFont", "$NormalFont", 0},         {"$NormalFontBold", "$NormalFont", kBold},
    {"$NormalFontItalic", "$NormalFont", kItalic}, {"$SmallFont", "$SmallFont", 0},
    {"$SmallFontBold", "$SmallFont", kBold},   {"$ChatFont", "$ChatFont", 0},
    {"$ChatFontBold", "$ChatFont", kBold},     {"$ChatFontItalic", "$ChatFont", kItalic},
    {"$ChatFontBoldItalic", "$ChatFont", kBold | kItalic},
};
}  // namespace

// m_pGfxLoader must be set; LoadFlash checks it first. Each part is made only when the loader
// lacks that state, so later loads skip the whole set-up.
void QelWorld::SetupFlashFonts() {
    GmvLoader& loader = *m_pGfxLoader;
    if (!loader.FetchState(State_FontMap)) {
        // The map is the loader's from now on and the world's for later loads.
        m_pFontMap = new GmvFontMap;
        if (m_pFontMap) {
            loader.AssignState(State_FontMap, m_pFontMap);
            for (const FontAlias& alias : kFontAliases) {
                // The font manager answers in the ANSI code page; the movie player's names
                // are UTF-8, so a face such as a Korean one would otherwise never match.
                const std::string ansi = QelUIFontMgr::GetFontMap(alias.base);
                const auto wide = plat::MultiByteToWide(plat::GetACP(), ansi);
                // When the ANSI-to-UTF-16 conversion fails, the ANSI bytes are used unchanged as
                // the face name.
                const std::string face = wide ? plat::Utf16ToUtf8Lossy(*wide) : ansi;
                m_pFontMap->MapFont(alias.alias, face.c_str(), alias.style, 1.0f);
            }
        }
    }
    if (!loader.FetchState(State_FontLib)) {
        // If the library cannot be made, the font movie is not loaded and the glyph cache settings
        // below are left as they were.
        auto library = Own(new GmvFontLib);
        if (!library) return;
        loader.AssignState(State_FontLib, library.Get());
        const int32_t language = ProgramLanguageIndex();
        // For example, index 2 gives "en" and index 9 gives "us". Index -1 or 10 falls outside the
        // table and also gives "en".
        const char* code = language >= 0 && language < int32_t(std::size(kFontLanguages)) ? kFontLanguages[language]
                                                                                          : kOtherFontLanguage;
        // This gives "FlashUI\\fonts_en.swf" for "en". The Korean file is tried only when the
        // language's own movie does not load.
        GCountedRef<GmvMovieBinding> fonts = loader.LoadMovie(FontMoviePath(code).c_str(), 0);
        if (!fonts) fonts = loader.LoadMovie(FontMoviePath(kFallbackFontLanguage).c_str(), 0);
        library->AddFontsFrom(fonts.Get(), true);
        // The raster scale and steady count are set only when the loader already holds a font
        // cache state; nothing in this set-up assigns one.
        if (GmvStateRef cache = loader.FetchState(State_FontCache)) {
            auto* manager = static_cast<GmvFontCacheManager*>(cache.Get());
            manager->SetMaxRasterScale(kMaxRasterScale);
            manager->SetSteadyCount(kSteadyCount);
        }
    }
}

QelFlashMovie* QelWorld::LoadFlash(const char* name, QelActionScriptCallback* handler, bool giveFocus) {
    if (!m_pGfxLoader) {
        // A world with the interface-movie flag off has no loader by design, so it returns null
        // without logging.
        if (m_bInterfaceMovie) QelLogPrintf(u"[QelWorld::LoadFlash] m_pGfxLoader is NULL");
        return nullptr;
    }
    // A null name becomes the empty name, which still gets the font set-up and the path
    // "<interface folder>.swf".
    if (!name) name = "";
    // Skipping the fonts for the language movie lets the player's choice in it decide which font
    // movie the first other load picks.
    if (std::strcmp(name, kLanguageMovie) != 0) SetupFlashFonts();
    if (!handler) handler = m_pDefaultHandler;
    std::string path = plat::FormatA("%s%s%s", InterfaceFolder().c_str(), name, ".swf");
    if (path.size() > kMaxMoviePath) {
        // A path cut to fit would name another file.
        path.resize(kMaxMoviePath);
        // Only the log shows the cut path. The movie is not loaded and no slot is taken.
        QelLogPrintf(u"(!) flash loading failed %hs\n", path.c_str());
        return nullptr;
    }
    QelFlashMovie** slot = nullptr;
    // The free slot is found before the movie is made, so a full table costs no file load.
    for (QelFlashMovie*& s : m_FlashMovies)
        if (!s) {
            slot = &s;
            break;
        }
    if (!slot) {
        QelLogPrintf(u"(!) flash loading failed  %hs --  can not load more than %d .\n", path.c_str(),
                     int32_t(kFlashSlots));
        return nullptr;
    }
    auto* movie = new QelFlashMovie;
    // On a failed load the movie is deleted here and the slot stays null, free for the next load.
    if (!movie->Load(m_pGfxLoader, path.c_str(), giveFocus)) {
        delete movie;
        QelLogPrintf(u"(!) flash loading failed %hs\n", path.c_str());
        return nullptr;
    }
    // The handler is set only after a successful load. It can still be null when no default
    // handler was set.
    movie->SetCommandHandler(handler);
    *slot = movie;
    return movie;
}

int32_t QelWorld::ReleaseFlash(QelFlashMovie* movie) {
    if (!movie) return 0;
    // The walk stops at the first slot holding the movie. A movie in no slot is left untouched and
    // is not deleted.
    for (QelFlashMovie* slot : m_FlashMovies) {
        if (slot != movie) continue;
        movie->MarkForRelease();
        return 1;
    }
    return 0;
}

void QelWorld::DeleteReleasedFlash() {
    for (QelFlashMovie*& movie : m_FlashMovies)
        if (movie && movie->GetState() == QelFlashMovie::kNotLoaded) {
            delete movie;
            movie = nullptr;
        }
}

void QelWorld::AdvanceFlash() {
    // One tick is read per pass, so every movie advances to the same time.
    const uint32_t now = plat::GetTickCount();
    for (QelFlashMovie*& movie : m_FlashMovies) {
        if (!movie) continue;
        // Released movies are deleted before any lock is taken. The state is read again under the
        // movie's lock before advancing.
        if (movie->GetState() == QelFlashMovie::kNotLoaded) {
            delete movie;
            movie = nullptr;
            continue;
        }
        QelAutoLock lock(movie->GetLock(), __FILE__, __LINE__);
        if (movie->GetState() == QelFlashMovie::kLoaded) movie->Advance(now, 0);
    }
}

void QelWorld::DisplayFlash(int32_t group) {
    // A world that was given no render device at InitFlash draws through the render device's
    // instance.
    QelRender* render = m_pRender ? m_pRender : QelRender::GetInstance();
    if (!render || !render->GetGfxRenderer()) return;
    // Released movies are deleted first, so a movie marked since the last pass is never drawn.
    DeleteReleasedFlash();
    bool any = false;
    // This first pass lets a group with no loaded movie return before the viewport, state block
    // and device states are touched.
    for (QelFlashMovie* movie : m_FlashMovies)
        any |= movie && movie->GetState() == QelFlashMovie::kLoaded && movie->GetDrawGroup() == group;
    Device* device = render->GetDevice();
    if (!any || !device) return;

    Viewport saved{};
    device->GetViewport(&saved);
    StateBlock* block = nullptr;
    // When the state block cannot be made, only the explicit restores after the loop bring the
    // device's states back.
    if (Failed(device->CreateStateBlock(SBT_ALL, &block))) block = nullptr;
    // Depth testing and fog are turned off, so the movies are drawn over the frame unfogged and
    // are never hidden by the scene's depth.
    device->SetRenderState(RS_ZENABLE, ZB_FALSE);
    device->SetRenderState(RS_FOGENABLE, 0);
    for (QelFlashMovie* movie : m_FlashMovies) {
        if (!movie) continue;
        QelAutoLock lock(movie->GetLock(), __FILE__, __LINE__);
        if (movie->GetState() == QelFlashMovie::kLoaded && movie->GetDrawGroup() == group) movie->Display();
    }
    if (block) {
        // Applying the block restores every state captured before the loop, then the block is
        // released.
        block->Apply();
        block->Release();
    }
    // After the block, fog follows the render device's setting, depth testing is left on, and
    // sampler 0's mip bias is left at 0, whatever they were before the pass.
    if (render->IsFogEnable()) device->SetRenderState(RS_FOGENABLE, 1);
    device->SetViewport(&saved);
    device->SetRenderState(RS_ZENABLE, ZB_TRUE);
    device->SetSamplerState(0, SAMP_MIPMAPLODBIAS, 0);
}

// A null name finds nothing. Movies are tried in slot order under each movie's lock, and only
// loaded ones are asked, so the first exporter wins.
GCountedRef<GmvResource> QelWorld::FindFlashResource(const char* exportName) {
    if (!exportName) return {};
    for (QelFlashMovie* movie : m_FlashMovies) {
        if (!movie) continue;
        QelAutoLock lock(movie->GetLock(), __FILE__, __LINE__);
        GmvMovieBinding* data = movie->GetState() == QelFlashMovie::kLoaded ? movie->GetMovieData() : nullptr;
        GmvResolvedResource found;
        if (data && data->GetExportedResource(&found, exportName)) return found.Resource;
    }
    return {};
}

void QelWorld::DumpGfxMemoryUsage() {
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    if (!heap) return;
    static constexpr char kSeparator[] =
        "--------------------------------------------------------------------------------\n";
    plat::OutputDebugStringA(kSeparator);
    plat::OutputDebugStringA("------------------------------GFX Memory Usage----------------------------------\n");
    plat::OutputDebugStringA(kSeparator);
    // Each value is cast to 32 bits before printing: the own and total footprint, then the own and
    // total used space.
    plat::OutputDebugStringA(plat::FormatA("\tFootPrint %d, %d   UsedSpace %d, %d\n", int32_t(heap->GetFootprint()),
                                           int32_t(heap->GetTotalFootprint()), int32_t(heap->GetUsedSpace()),
                                           int32_t(heap->GetTotalUsedSpace())));
    plat::OutputDebugStringA(kSeparator);
}

// The window leaves the clipboard chain first, so no change notice reaches a world whose movies
// are gone.
void QelWorld::ReleaseFlashAll() {
    if (m_hWindow) plat::ChangeClipboardChain(m_hWindow, m_hNextViewer);
    m_hWindow = nullptr;
    m_hNextViewer = nullptr;
    // Every slot's movie is deleted, released or not, before the loader that made them.
    for (QelFlashMovie*& movie : m_FlashMovies) {
        delete movie;
        movie = nullptr;
    }
    if (m_pCommandHandler) {
        // The loader still holds the handler, so the handler's link to this world is cut before
        // the world's own reference is released.
        m_pCommandHandler->ForgetWorld();
        m_pCommandHandler->Release();
        m_pCommandHandler = nullptr;
    }
    delete m_pGfxLoader;
    m_pGfxLoader = nullptr;
    // The map is released, not deleted, because the loader held it too; the loader is already
    // deleted by this point.
    if (m_pFontMap) m_pFontMap->Release();
    m_pFontMap = nullptr;
}
