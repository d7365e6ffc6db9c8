/*
 * Test helpers that build the player's movie graph in-process: a memory reader over the movie
 * bytes, an optional renderless VMR9 whose surfaces come from a recording allocator-presenter, and
 * an optional sound renderer. MovieGraph holds a COM apartment for its lifetime. It enters it in
 * the constructor and leaves it in the destructor after stopping the graph and releasing its
 * interfaces. RecordingPresenter records each call from the renderer's threads, under its mutex or
 * in atomics. The tests poll it through Presented() while playing and read its fields directly
 * once stopped. SmallMovie, MakeMovie and ShowsPattern wrap the movietool fixtures.
 */
#pragma once
// The movie graph as the player builds it (memory source, video renderer, audio renderer,
// the source's pin rendered), with a recording allocator-presenter on a recording device.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "../render/RenderTestDevice.h"
#include "movietool/MovieFixtures.h"
#include "platform/movie/DirectShow.h"
#include "platform/render/PixelFormat.h"
#include "platform/time/Clock.h"

namespace moviegraphtest {

using namespace plat::dshow;
using plat::com::HRESULT;

// Allocates through the video renderer's helper (texture surfaces, then off-screen ones when
// those are refused) and records what the streaming thread asks of it.
class RecordingPresenter final : public IVMRSurfaceAllocator9, public IVMRImagePresenter9 {
public:
    // The device is stored without taking a reference; AdviseNotify hands it to the renderer.
    explicit RecordingPresenter(plat::d3d::Device* device) : device_(device) {}

    // Both interfaces resolve to this one object, and IUnknown maps to the allocator base, so
    // every query for identity yields the same pointer.
    HRESULT QueryInterface(plat::com::REFIID iid, void** out) override {
        if (!out) return plat::com::E_POINTER;
        if (iid == IID_IVMRImagePresenter9)
            *out = static_cast<IVMRImagePresenter9*>(this);
        else if (iid == IID_IVMRSurfaceAllocator9 || iid == plat::com::IID_IUnknown)
            *out = static_cast<IVMRSurfaceAllocator9*>(this);
        else
            return plat::com::E_NOINTERFACE;
        // A successful query counts a reference, as COM requires; the caller releases it.
        AddRef();
        return plat::com::S_OK;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }  // the test owns it

    // The renderer passes the wanted format and buffer count. asked is copied before the texture
    // flag is added, so tests see the renderer's own request.
    HRESULT InitializeDevice(DWORD_PTR, VMR9AllocationInfo* info, uint32_t* buffers) override {
        std::lock_guard lock(mutex);
        ++initialized;
        asked = *info;
        info->dwFlags |= VMR9AllocFlag_TextureSurface;
        // Sized to the buffer count the renderer asked for; the helper fills the slots.
        surfaces.assign(*buffers, nullptr);
        textureResult = notify->AllocateSurfaceHelper(info, buffers, surfaces.data());
        HRESULT hr = textureResult;
        // When textures are refused (the YUY2 case), the helper is tried again with off-screen
        // surfaces only, replacing all flags. textureResult keeps the first failure for the test.
        if (plat::com::FAILED(hr)) {
            info->dwFlags = VMR9AllocFlag_OffscreenSurface;
            hr = notify->AllocateSurfaceHelper(info, buffers, surfaces.data());
        }
        return hr;
    }
    HRESULT TerminateDevice(DWORD_PTR) override {
        std::lock_guard lock(mutex);
        ++terminated;
        // Releases the surfaces allocated in InitializeDevice; the count lets tests check that
        // each device was torn down once.
        for (auto*& s : surfaces) plat::d3d::SafeRelease(s);
        return plat::com::S_OK;
    }
    HRESULT GetSurface(DWORD_PTR, uint32_t index, uint32_t, plat::d3d::Surface** out) override {
        std::lock_guard lock(mutex);
        // Out-of-range or empty slots fail rather than hand out null; a returned surface carries
        // its own reference for the caller.
        if (index >= surfaces.size() || !surfaces[index]) return plat::com::E_FAIL;
        surfaces[index]->AddRef();
        *out = surfaces[index];
        return plat::com::S_OK;
    }
    HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* n) override {
        notify = n;
        // Gives the renderer the recording device together with a non-null monitor handle.
        return n->SetD3DDevice(device_, reinterpret_cast<plat::HMONITOR>(uintptr_t(1)));
    }
    // Atomic counters, because the graph calls these without the mutex.
    HRESULT StartPresenting(DWORD_PTR) override {
        ++started;
        return plat::com::S_OK;
    }
    HRESULT StopPresenting(DWORD_PTR) override {
        ++stopped;
        return plat::com::S_OK;
    }
    // Runs on the streaming thread for each frame. The time, tick count and thread id are pushed
    // at the same index, so times[i], presentedAt[i] and threads[i] describe one frame.
    HRESULT PresentImage(DWORD_PTR, VMR9PresentationInfo* info) override {
        std::lock_guard lock(mutex);
        times.push_back(info->rtStart);
        presentedAt.push_back(plat::GetTickCount64());
        threads.push_back(std::this_thread::get_id());
        plat::d3d::RgbaImage image;
        plat::d3d::Surface* s = info->lpSurf;
        const plat::d3d::Rect all{0, 0, int32_t(asked.dwWidth), int32_t(asked.dwHeight)};
        // Read back as RGBA over the asked size. When ReadRegion fails no picture is stored, so
        // pictures can be shorter than times.
        if (plat::d3d::ReadRegion(s->GetFormat(), s->Bits(), s->Pitch(), s->Width(), s->Height(), all, &image))
            pictures.push_back(std::move(image));
        return plat::com::S_OK;
    }

    // Locked because the streaming thread appends to times while the tests poll this count.
    size_t Presented() {
        std::lock_guard lock(mutex);
        return times.size();
    }

    std::mutex mutex;
    // Starts at 1 for the test's own ownership, and Release never frees the object.
    std::atomic<uint32_t> refs{1};
    IVMRSurfaceAllocatorNotify9* notify = nullptr;
    std::vector<plat::d3d::Surface*> surfaces;
    VMR9AllocationInfo asked{};
    HRESULT textureResult = plat::com::S_OK;
    int initialized = 0, terminated = 0;
    std::atomic<int> started{0}, stopped{0};
    std::vector<REFERENCE_TIME> times;
    std::vector<uint64_t> presentedAt;
    std::vector<std::thread::id> threads;
    std::vector<plat::d3d::RgbaImage> pictures;

private:
    plat::d3d::Device* device_;
};

// The graph over a movie image, built as the player builds it.
class MovieGraph {
public:
    // The apartment is entered first, since CoCreateInstance fails with CO_E_NOTINITIALIZED
    // without one.
    MovieGraph(const std::vector<uint8_t>& movie, plat::d3d::Device* device, bool video = true, bool audio = true)
        : stream_(movie.data(), int64_t(movie.size())), presenter(device) {
        // S_FALSE also passes (any non-negative result), and the destructor's CoUninitialize
        // balances either answer.
        EXPECT_GE(plat::com::CoInitializeEx(nullptr, plat::com::COINIT_APARTMENTTHREADED), 0);
        const AM_MEDIA_TYPE type{MEDIATYPE_Stream, MEDIASUBTYPE_Avi};
        HRESULT hr = 0;
        reader_ = CMemReader::Create(&stream_, &type, &hr);
        // The test's own reference, released in the destructor after the graph.
        reader_->AddRef();
        Create(CLSID_FilterGraph, IID_IFilterGraph2, &graph);
        graph->AddFilter(reader_, nullptr);
        if (video) {
            IBaseFilter* vmr = nullptr;
            Create(CLSID_VideoMixingRenderer9, IID_IBaseFilter, &vmr);
            graph->AddFilter(vmr, u"VMR9");
            IVMRFilterConfig9* config = nullptr;
            vmr->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
            // Renderless mode makes the renderer use the allocator-presenter registered below for
            // its surfaces and frames.
            config->SetRenderingMode(VMR9Mode_Renderless);
            config->Release();
            IVMRSurfaceAllocatorNotify9* notify = nullptr;
            vmr->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, reinterpret_cast<void**>(&notify));
            // The user id comes back as the DWORD_PTR of each presenter call, which the presenter
            // ignores.
            notify->AdviseSurfaceAllocator(7, &presenter);
            // The presenter learns notify and sets the device here, before the renderer can ask it
            // to allocate.
            presenter.AdviseNotify(notify);
            notify->Release();
            vmr->Release();
        }
        if (audio) {
            IBaseFilter* sound = nullptr;
            Create(CLSID_DSoundRender, IID_IBaseFilter, &sound);
            graph->AddFilter(sound, u"Audio Renderer");
            sound->Release();
        }
        // An interface the graph does not give stays null, and the destructor skips nulls.
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&basicAudio));
    }
    ~MovieGraph() {
        // Stops first, so no streaming thread still calls presenter, a member destroyed only after
        // this body.
        if (control) control->Stop();
        for (IUnknown* u : std::initializer_list<IUnknown*>{control, events, seeking, basicAudio})
            if (u) u->Release();
        if (graph) graph->Release();
        if (reader_) reader_->Release();
        plat::com::CoUninitialize();
    }

    // Renders the source's one pin.
    HRESULT Render() {
        IEnumPins* pins = nullptr;
        reader_->EnumPins(&pins);
        IPin* pin = nullptr;
        HRESULT hr = VFW_E_CANNOT_RENDER;
        // Every pin is rendered. hr keeps the last pin's result, or VFW_E_CANNOT_RENDER when the
        // reader lists no pins.
        while (pins->Next(1, &pin, nullptr) == plat::com::S_OK) {
            hr = graph->RenderEx(pin, AM_RENDEREX_RENDERTOVIDEORENDERERS, nullptr);
            pin->Release();
        }
        pins->Release();
        return hr;
    }
    // The next event, or 0 when there is none.
    int32_t TakeEvent() {
        int32_t code = 0;
        LONG_PTR a = 0, b = 0;
        // A zero timeout polls without waiting; any answer other than S_OK means no event.
        if (events->GetEvent(&code, &a, &b, 0) != plat::com::S_OK) return 0;
        // The event's parameters are freed before the code is returned.
        events->FreeEventParams(code, a, b);
        return code;
    }
    // Waits (yielding) for EC_COMPLETE; false when another event came first.
    bool WaitForComplete() {
        // There is no timeout: this returns only once some event arrives.
        for (;;) {
            const int32_t code = TakeEvent();
            if (code == EC_COMPLETE) return true;
            if (code != 0) return false;
            std::this_thread::yield();
        }
    }

    IFilterGraph2* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    IMediaSeeking* seeking = nullptr;
    IBasicAudio* basicAudio = nullptr;

private:
    template <class T>
    void Create(const plat::com::CLSID& clsid, const plat::com::IID& iid, T** out) {
        // ASSERT_EQ in a void helper returns only from this helper, so a failure is recorded and
        // the construction goes on.
        ASSERT_EQ(plat::com::CoCreateInstance(clsid, nullptr, plat::com::CLSCTX_INPROC, iid, reinterpret_cast<void**>(out)),
                  plat::com::S_OK);
    }
    // Declared before presenter and built first; reader_ reads the movie through it.
    CMemStream stream_;
    CMemReader* reader_ = nullptr;

public:
    // Declared last, so it is destroyed first among the members, after the destructor body has
    // stopped the graph.
    RecordingPresenter presenter;
};

// A small movie: 64 x 48, 25 frames a second, one second, a PCM tone.
inline moviefix::MovieSpec SmallMovie() {
    moviefix::MovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.fps = 25;
    // 25 frames a second for one second gives 25 frames, 400000 units of 100 ns (40 ms) apart.
    spec.seconds = 1.0;
    return spec;
}

inline std::vector<uint8_t> MakeMovie(const moviefix::MovieSpec& spec) {
    std::string why;
    // An empty image means failure, with the reason in why; it is reported through EXPECT, so the
    // caller goes on.
    std::vector<uint8_t> movie = moviefix::MakeMovie(spec, why);
    EXPECT_FALSE(movie.empty()) << why;
    return movie;
}

// Whether the picture's middle row shows the pattern of `frame`.
inline ::testing::AssertionResult ShowsPattern(const plat::d3d::RgbaImage& image, uint32_t frame, int tolerance) {
    std::string why;
    // Only the middle row is checked (row 24 of 48), with the tolerance handed to the fixture.
    if (moviefix::RowShowsPattern(image.Row(image.height / 2), image.width, frame, tolerance, &why))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

}  // namespace moviegraphtest
