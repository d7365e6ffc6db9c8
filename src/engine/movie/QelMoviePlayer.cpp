/*
 * Plays one movie from the movie archive and returns only when it is over. Start reads the whole
 * file into memory, enters the COM apartment and wraps the bytes in a memory source filter.
 * AddFilterRender builds the graph: the source, a renderless video renderer with CVMRAllocator as
 * its allocator-presenter, and a sound renderer. InitMovie takes the control, event, seeking and
 * audio interfaces and strips the window's frame, and RunMovie runs the graph while pumping window
 * messages. StopMovie and CloseMovie release the interfaces, give the window its style back and
 * leave the apartment; m_State is set to 0 and 2 here and stops the loop at 3.
 */
#include "engine/movie/QelMoviePlayer.h"

#include <algorithm>
#include <memory>

#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "common/vdisk/MoVDDir.h"
#include "common/vdisk/MoVDEntry.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/movie/CVMRAllocator.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelVDiskMgr.h"
#include "platform/time/Clock.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"

using namespace plat::dshow;
using plat::com::E_FAIL;
using plat::com::FAILED;
using plat::com::HRESULT;
using plat::com::S_OK;

namespace {

// One reference of an interface the graph building takes for itself, let go at the end.
template <class T>
struct Held {
    T* p = nullptr;
    // The destructor releases on every return path of AddFilterRender, so early failures leak no
    // local reference; the graph keeps its own references to the filters it was given.
    ~Held() {
        if (p) p->Release();
    }
    void** Out() { return reinterpret_cast<void**>(&p); }
};

template <class T>
void ReleaseMember(T*& member) {
    if (member) member->Release();
    member = nullptr;
}

// The bits cleared from the window style during playback: the sizing frame and the minimise and
// maximise boxes.
constexpr uint32_t kFrameBits = plat::WS_THICKFRAME | plat::WS_MINIMIZEBOX | plat::WS_MAXIMIZEBOX;
// Applies a changed style to the window without moving, resizing or reordering it; a style set
// alone does not redraw the frame.
constexpr uint32_t kStyleApply = plat::SWP_FRAMECHANGED | plat::SWP_NOZORDER | plat::SWP_NOMOVE | plat::SWP_NOSIZE;
// The fade-out starts when this much is left (100-ns units).
constexpr REFERENCE_TIME kFadeOutTime = 10'000'000;

}  // namespace

QelMoviePlayer::QelMoviePlayer() { QelSingletonPointer<QelMoviePlayer>::Publish(this); }

QelMoviePlayer::~QelMoviePlayer() { QelSingletonPointer<QelMoviePlayer>::Withdraw(this); }

QelMoviePlayer* QelMoviePlayer::GetInstance() { return QelSingletonPointer<QelMoviePlayer>::Get(); }

bool QelMoviePlayer::ReadMovie(const MoVDFile* archive, const MoString& name, MoMappedFile& reader) {
    // The movie folder is looked up only in the archive given; a null archive means no movie.
    MoVDDir* folder = archive ? QelVDiskMgr::FindEntry(archive, u"vdisk root\\movie") : nullptr;
    if (!folder) return false;
    // Entries are read by index until the first null, and the first one whose name matches exactly
    // (letter case counts) is the only one opened.
    for (size_t i = 0; MoVDEntry* entry = folder->GetFileByIndex(i); ++i)
        if (entry->GetName() == name)
            return MoMappedFile::OpenVDEntry(reader, *entry) && reader.GetData() && reader.GetSize() > 0;
    return false;
}

void QelMoviePlayer::Start(const MoString& name) {
    if (m_bMovieOff) return;
    // RunMovie dispatches window messages while the movie plays, so a Start reached from one of
    // them is refused here rather than building a second graph.
    if (m_IsPlay) {
        QelLogPrintf(u"QelMoviePlayer Not Play Movie(m_IsPlay==true)");
        return;
    }
    m_IsPlay = true;
    QelLogPrintf(u"QelMoviePlayer_Start < %s >", name.c_str());
    QelRender* render = QelRender::GetInstance();
    // With no renderer there is no window, and the style changes in InitMovie act on a null
    // handle.
    m_hWnd = render ? render->GetWindowHandle() : nullptr;

    // The whole movie is held in memory.
    MoMappedFile reader;
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    // The shared pointer keeps the archive alive while the movie is read from it.
    const std::shared_ptr<MoVDFile> disk = disks ? disks->FindVDisk(u"Movie.mvd") : nullptr;
    if (!ReadMovie(disk.get(), name, reader)) {
        reader.Close();
        QelLogPrintf(u"< %s > File Not Find", name.c_str());
        m_IsPlay = false;
        return;
    }
    const AM_MEDIA_TYPE type{MEDIATYPE_Stream, MEDIASUBTYPE_Avi};
    if (FAILED(plat::com::CoInitializeEx(nullptr, plat::com::COINIT_APARTMENTTHREADED))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_CoInitializeEx()");
        plat::com::CoUninitialize();
        m_IsPlay = false;
        return;
    }
    // The stream is built over the reader's data pointer; the reader is closed only after the
    // graph has been released, on every path below.
    CMemStream stream(reader.GetData(), reader.GetSize(), CMemStream::kNoLimit);
    HRESULT hr = S_OK;
    CMemReader* source = CMemReader::Create(&stream, &type, &hr);
    if (!source || FAILED(hr)) {
        QelLogPrintf(u"Not Cteate CMemReader");
        plat::com::CoUninitialize();
        m_IsPlay = false;
        return;
    }
    // This reference is kept across the graph's teardown in CloseMovie and let go only after it.
    source->AddRef();
    if (FAILED(AddFilterRender(source))) {
        QelLogPrintf(u"FAILED_QelMoviePlayer[AddFilterRender()]");
        // Each failure path calls CloseMovie, which also undoes the CoInitializeEx above; on
        // success RunMovie's StopMovie has already closed everything, so Start must not close
        // again.
        CloseMovie();
    } else if (FAILED(InitMovie())) {
        QelLogPrintf(u"FAILED_QelMoviePlayer[InitMovie()]");
        CloseMovie();
    } else if (FAILED(RunMovie())) {
        // A graph that would not run leaves nothing behind either: the window gets its frame
        // back and the apartment is left.
        CloseMovie();
    }
    source->Release();
    reader.Close();
    QelLogPrintf(u"QelMoviePlayer_End");
    m_IsPlay = false;
    // A device lost during the movie is reset now that the movie's objects are gone.
    if (m_bResetDevice.exchange(false))
        if (QelRender* r = QelRender::GetInstance()) r->ResetDevice();
}

HRESULT QelMoviePlayer::AddFilterRender(IBaseFilter* source) {
    using plat::com::CLSCTX_INPROC;
    using plat::com::CLSCTX_INPROC_SERVER;
    HRESULT hr = plat::com::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IFilterGraph,
                                             reinterpret_cast<void**>(&m_pGraph));
    if (FAILED(hr)) {
        QelLogPrintf(u"FAILED_QelMovieCreate_IID_IFilterGraph");
        return hr;
    }
    if (FAILED(hr = m_pGraph->AddFilter(source, nullptr))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_AddFilter[pReader]");
        return hr;
    }
    // The video renderer gets the name "VMR9" in the graph; the sound renderer below is added
    // explicitly so the pins render into these two.
    Held<IBaseFilter> vmr;
    if (FAILED(hr = plat::com::CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC, IID_IBaseFilter,
                                                vmr.Out()))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_IID_IBaseFilter");
        return hr;
    }
    if (FAILED(hr = m_pGraph->AddFilter(vmr.p, u"VMR9"))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_AddFilter[VMR9]");
        return hr;
    }
    Held<IGraphBuilder> builder;
    if (FAILED(hr = m_pGraph->QueryInterface(IID_IGraphBuilder, builder.Out()))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_IID_IGraphBuilder");
        return hr;
    }
    Held<IBaseFilter> audio;
    if (FAILED(hr = plat::com::CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                                audio.Out()))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_IID_IBaseFilter_Audio");
        return hr;
    }
    if (FAILED(hr = m_pGraph->AddFilter(audio.p, u"Audio Renderer"))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_AddFilter[Audio Renderer]");
        return hr;
    }
    Held<IVMRFilterConfig9> config;
    if (FAILED(hr = vmr.p->QueryInterface(IID_IVMRFilterConfig9, config.Out()))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_IID_IVMRFilterConfig9");
        return hr;
    }
    // The renderless mode, set before any pin is connected, is what lets the renderer use the
    // allocator-presenter advised below instead of its own window.
    if (FAILED(hr = config.p->SetRenderingMode(VMR9Mode_Renderless))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_VMR9Mode_Renderless");
        return hr;
    }
    config.p->SetNumberOfStreams(1);
    Held<IVMRSurfaceAllocatorNotify9> notify;
    if (FAILED(hr = vmr.p->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, notify.Out()))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_IVMRSurfaceAllocatorNotify9");
        return hr;
    }
    QelRender* render = QelRender::GetInstance();
    // The allocator starts with one reference, which is the player's; on failure that reference is
    // dropped and the member nulled.
    m_pAllocator = new CVMRAllocator(hr, m_hWnd, render ? render->GetD3D() : nullptr,
                                     render ? render->GetDevice() : nullptr);
    if (FAILED(hr)) {
        QelLogPrintf(u"FAILED_QelMovieCreate_CVMRAllocator");
        ReleaseMember(m_pAllocator);
        return hr;
    }
    // The link goes both ways: the renderer is told the allocator under m_dwUserId, then the
    // allocator is given the renderer's notify interface.
    if (FAILED(hr = notify.p->AdviseSurfaceAllocator(m_dwUserId, m_pAllocator))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_AdviseSurfaceAllocator");
        return hr;
    }
    if (FAILED(hr = m_pAllocator->AdviseNotify(notify.p))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_AdviseNotify");
        return hr;
    }
    Held<IFilterGraph2> graph2;
    if (FAILED(hr = m_pGraph->QueryInterface(IID_IFilterGraph2, graph2.Out()))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_FilterGraph2");
        return hr;
    }
    Held<IEnumPins> pins;
    if (FAILED(hr = source->EnumPins(&pins.p)) || !pins.p) {
        QelLogPrintf(u"FAILED_QelMovieCreate_Not_Find_Pin");
        return FAILED(hr) ? hr : E_FAIL;
    }
    IPin* pin = nullptr;
    // Each output pin of the source is rendered only into renderers already in the graph; a pin
    // that fails to render is skipped, and the function still answers S_OK.
    while (pins.p->Next(1, &pin, nullptr) == S_OK && pin) {
        graph2.p->RenderEx(pin, AM_RENDEREX_RENDERTOVIDEORENDERERS, nullptr);
        pin->Release();
        pin = nullptr;
    }
    return S_OK;
}

HRESULT QelMoviePlayer::InitMovie() {
    // Resets a 2 or 3 left by a previous movie before the presenter can see it.
    m_State = 0;
    if (!m_pGraph) return E_FAIL;
    HRESULT hr;
    if (FAILED(hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl)))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_IID_IMediaControl");
        return hr;
    }
    if (FAILED(hr = m_pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_pMediaEvent)))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_IID_IMediaEvent");
        return hr;
    }
    if (FAILED(hr = m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pMediaSeeking)))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_IID_IMediaSeeking");
        return hr;
    }
    // When the duration cannot be read, m_Duration stays 0, so the fade-out state is entered on
    // the first turn of RunMovie.
    m_pMediaSeeking->GetDuration(&m_Duration);
    if (FAILED(hr = m_pGraph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_pBasicAudio)))) {
        QelLogPrintf(u"FAILED_QelMovieCreate_IID_IBasicAudio");
        return hr;
    }
    // For example 500 becomes 0 and -12000 becomes -10000; -10000 is silence.
    m_nVolume = std::clamp<int32_t>(m_nVolume, -10000, 0);
    m_pBasicAudio->put_Volume(m_bAudioOn == 1 ? m_nVolume : -10000);
    // No sizing, minimising or maximising while the movie plays.
    const uint32_t style = uint32_t(plat::GetWindowLongW(m_hWnd, plat::GWL_STYLE));
    // Saved so CloseMovie can restore it; a saved 0 is indistinguishable from nothing saved.
    m_dwSavedStyle = style;
    plat::SetWindowLongW(m_hWnd, plat::GWL_STYLE, int32_t(style & ~kFrameBits));
    plat::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, kStyleApply);
    return S_OK;
}

HRESULT QelMoviePlayer::RunMovie() {
    if (!m_pMediaControl) return 0;
    const HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr)) return hr;
    // The cursor stays hidden until StopMovie shows it again.
    plat::ShowCursor(false);
    OAEVENT handle = 0;
    if (FAILED(m_pMediaEvent->GetEventHandle(&handle))) {
        StopMovie();
        QelLogPrintf(u"Failed getEvemtGamdle");
    }
    int32_t code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    while (m_IsPlay) {
        bool idle = true;
        // A timeout of 0 makes this a poll: without a pending event it fails at once and the turn
        // counts as idle unless a window message arrives.
        const HRESULT event = m_pMediaEvent->GetEvent(&code, &param1, &param2, 0);
        if (event == E_FAIL) {
            QelLogPrintf(u"FAILED_GetEvent");
            StopMovie();
            break;
        }
        idle = idle && FAILED(event);
        plat::MSG msg{};
        if (plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
            idle = false;
            if (msg.message == plat::WM_QUIT) {
                StopMovie();
                // The stop has cleared the window: the quit goes to this thread's own queue,
                // so the caller's loop still ends.
                plat::PostMessageW(m_hWnd, plat::WM_QUIT, 0, 0);
                return S_OK;
            }
            plat::TranslateMessage(&msg);
            plat::DispatchMessageW(&msg);
        }
        // State 3 is set by the presenter when drawing fails; either way StopMovie closes the
        // graph and the loop ends.
        if (code == EC_COMPLETE || m_State == 3) {
            StopMovie();
            break;
        }
        m_pMediaSeeking->GetCurrentPosition(&m_Position);
        // State 2 is set once and never moved back to 0 during the movie.
        if (m_State != 2 && m_Duration - m_Position <= kFadeOutTime) m_State = 2;
        if (m_pMediaEvent->FreeEventParams(code, param1, param2) == E_FAIL) {
            StopMovie();
            break;
        }
        // The streaming thread draws meanwhile; a turn with nothing to do gives it the
        // processor.
        if (idle) plat::YieldThread();
    }
    return S_OK;
}

void QelMoviePlayer::StopMovie() {
    if (m_pMediaControl) m_pMediaControl->Stop();
    m_IsPlay = false;
    // CloseMovie also clears m_hWnd, which is why the quit in RunMovie is posted to the null
    // window, that is to the thread's queue.
    CloseMovie();
    plat::ShowCursor(true);
}

void QelMoviePlayer::CloseMovie() {
    ReleaseMember(m_pMediaControl);
    ReleaseMember(m_pGraph);
    ReleaseMember(m_pMediaEvent);
    ReleaseMember(m_pMediaSeeking);
    ReleaseMember(m_pAllocator);
    ReleaseMember(m_pBasicAudio);
    // The frame is only given back when InitMovie saved a style, so a graph that failed earlier
    // leaves the window untouched.
    if (m_dwSavedStyle) {
        plat::SetWindowLongW(m_hWnd, plat::GWL_STYLE, int32_t(m_dwSavedStyle));
        plat::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, kStyleApply);
        m_dwSavedStyle = 0;
    }
    m_Duration = 0;
    m_Position = 0;
    // Pairs with Start's CoInitializeEx; Start calls CloseMovie once on each path.
    plat::com::CoUninitialize();
    m_hWnd = nullptr;
    m_IsPlay = false;
}
