// The movie graph's objects: the memory source and its pin, the video renderer, the audio
// renderer and the filter graph with its streaming thread, and CoCreateInstance, which makes
// the three classes the player creates.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/movie/DirectShow.h"
#include "platform/movie/MovieDecoder.h"
#include "platform/sound/SoundLibrary.h"
#include "platform/sync/Sync.h"
#include "platform/time/Clock.h"

namespace plat::dshow {

using com::E_ABORT;
using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_NOINTERFACE;
using com::E_POINTER;
using com::E_UNEXPECTED;
using com::FAILED;
using com::S_FALSE;
using com::S_OK;
using com::SUCCEEDED;

namespace {

// Interfaces of this file's own objects, which one object asks of another.
constexpr com::IID kIID_SourcePin = com::MakeProjectGuid(0x9001);
constexpr com::IID kIID_VideoRenderer = com::MakeProjectGuid(0x9002);
constexpr com::IID kIID_AudioRenderer = com::MakeProjectGuid(0x9003);
constexpr com::IID kIID_Graph = com::MakeProjectGuid(0x9004);

// ---- What tests script ----------------------------------------------------------------------

std::mutex g_scriptMutex;
std::deque<std::pair<std::string, HRESULT>> g_failures;
bool g_yuy2 = false;
bool g_pacing = true;
std::function<void(const movietest::PresentedFrame&)> g_frameHook;
std::atomic<int> g_runningStreams{0};

// The scripted answer of the next call of this name, taken.
bool Scripted(const std::string& call, HRESULT* result) {
    std::lock_guard lock(g_scriptMutex);
    // The first entry with exactly this name is taken and erased, so entries for other names keep
    // their places, and a name queued twice fails its next two calls.
    for (auto it = g_failures.begin(); it != g_failures.end(); ++it)
        if (it->first == call) {
            *result = it->second;
            g_failures.erase(it);
            return true;
        }
    return false;
}

// Returns the scripted answer from the enclosing method where the macro stands, so nothing after
// it runs, including any reference the method would otherwise add.
#define QEL_SCRIPTED(call)                           \
    do {                                             \
        HRESULT scripted_ = S_OK;                    \
        if (Scripted(call, &scripted_)) return scripted_; \
    } while (false)

// The hook is copied under the lock and then runs without g_scriptMutex held, so a hook may itself
// call SetFrameHook or FailNext.
std::function<void(const movietest::PresentedFrame&)> FrameHook() {
    std::lock_guard lock(g_scriptMutex);
    return g_frameHook;
}

// The reference count every object here keeps: made with `initial` references, deleted by
// the last Release.
class RefCount {
public:
    // The count is atomic, so Add and Drop from different threads never lose a change. Each
    // returns the count after its own change, and Release deletes the object on zero.
    explicit RefCount(int32_t initial) : refs_(initial) {}
    uint32_t Add() { return uint32_t(++refs_); }
    uint32_t Drop() { return uint32_t(--refs_); }

private:
    std::atomic<int32_t> refs_;
};

// AddRef and Release over the object's `refs_`: the last Release deletes it.
#define QEL_COUNTED_REFERENCES                             \
    uint32_t AddRef() override { return refs_.Add(); }     \
    uint32_t Release() override {                          \
        const uint32_t left = refs_.Drop();                \
        if (left == 0) delete this;                        \
        return left;                                       \
    }

bool IsIid(REFIID iid, const com::IID& a) { return iid == a; }

// ---- The memory source ----------------------------------------------------------------------

class MemReader;

// The source's one output pin; it lives and counts with its filter.
class SourcePin final : public IPin {
public:
    // The pin has no count of its own. Its AddRef and Release go to the owning reader, so a
    // reference to the pin keeps the whole filter alive.
    explicit SourcePin(MemReader* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    MemReader* Owner() const { return owner_; }

private:
    MemReader* owner_;
};

class MemReader final : public CMemReader {
public:
    // The media type is copied, but only the stream's pointer is kept, so the stream must outlive
    // the reader.
    MemReader(CMemStream* stream, const AM_MEDIA_TYPE& type) : stream_(stream), type_(type), pin_(this) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsIid(iid, com::IID_IUnknown) && !IsIid(iid, IID_IBaseFilter)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IBaseFilter*>(this);
        return S_OK;
    }
    QEL_COUNTED_REFERENCES
    HRESULT EnumPins(IEnumPins** out) override;
    CMemStream* Stream() const { return stream_; }
    SourcePin* Pin() { return &pin_; }

private:
    CMemStream* stream_;
    AM_MEDIA_TYPE type_;
    SourcePin pin_;
    // Starts at zero because Create hands the reader out without a reference. The caller's first
    // AddRef makes it one, and the matching last Release deletes the reader.
    RefCount refs_{0};
};

HRESULT SourcePin::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The private interface answers the SourcePin itself, which RenderEx uses to reach the
    // reader's stream. Pins of the renderers have no such interface.
    if (IsIid(iid, kIID_SourcePin)) {
        AddRef();
        *out = this;
        return S_OK;
    }
    if (!IsIid(iid, com::IID_IUnknown) && !IsIid(iid, IID_IPin)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IPin*>(this);
    return S_OK;
}
uint32_t SourcePin::AddRef() { return owner_->AddRef(); }
uint32_t SourcePin::Release() { return owner_->Release(); }

// Lists the pins a filter has (the source's one, or none), holding a reference to it.
class PinList final : public IEnumPins {
public:
    // The reference to the owner keeps the listed pin valid for as long as the list lives. The
    // destructor drops it.
    PinList(IUnknown* owner, IPin* pin) : owner_(owner), pin_(pin) {
        if (owner_) owner_->AddRef();
    }
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsIid(iid, com::IID_IUnknown) && !IsIid(iid, IID_IEnumPins)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IEnumPins*>(this);
        return S_OK;
    }
    QEL_COUNTED_REFERENCES
    HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) override {
        // With one pin asked for, `fetched` may be null. Asking for more needs it, to report how
        // many came.
        if (!pins || (count > 1 && !fetched)) return E_POINTER;
        uint32_t given = 0;
        // The one pin is handed out once per list. Next(2) gives it and answers S_FALSE, any later
        // Next gives nothing and answers S_FALSE, and Next(0) answers S_OK. Each pin handed out
        // carries a reference for the caller.
        while (given < count && pin_ && !taken_) {
            pin_->AddRef();
            pins[given++] = pin_;
            taken_ = true;
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }

private:
    ~PinList() {
        if (owner_) owner_->Release();
    }
    IUnknown* owner_;
    IPin* pin_;
    bool taken_ = false;
    RefCount refs_{1};
};

// A list owned by the filter with no pin, so its first Next already answers S_FALSE.
HRESULT NoPins(IBaseFilter* filter, IEnumPins** out) {
    if (!out) return E_POINTER;
    *out = new PinList(filter, nullptr);
    return S_OK;
}

HRESULT MemReader::EnumPins(IEnumPins** out) {
    if (!out) return E_POINTER;
    // A scripted answer returns before a list is made, leaving *out as the caller had it.
    QEL_SCRIPTED("EnumPins");
    *out = new PinList(static_cast<IBaseFilter*>(this), &pin_);
    return S_OK;
}

// ---- The video renderer ---------------------------------------------------------------------

class VideoRenderer final : public IBaseFilter, public IVMRFilterConfig9, public IVMRSurfaceAllocatorNotify9 {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The private interface answers the VideoRenderer pointer itself, so the graph can cast
        // the found pointer back to the class, as Run does after FindFilter.
        if (IsIid(iid, kIID_VideoRenderer)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        if (IsIid(iid, IID_IVMRFilterConfig9)) {
            QEL_SCRIPTED("QueryInterface(IVMRFilterConfig9)");
            *out = static_cast<IVMRFilterConfig9*>(this);
        } else if (IsIid(iid, IID_IVMRSurfaceAllocatorNotify9)) {
            QEL_SCRIPTED("QueryInterface(IVMRSurfaceAllocatorNotify9)");
            *out = static_cast<IVMRSurfaceAllocatorNotify9*>(this);
        } else if (IsIid(iid, com::IID_IUnknown) || IsIid(iid, IID_IBaseFilter)) {
            *out = static_cast<IBaseFilter*>(this);
        } else {
            return E_NOINTERFACE;
        }
        // One AddRef covers every face, since all of them share refs_. A scripted query returns
        // before it, with *out already null.
        AddRef();
        return S_OK;
    }
    QEL_COUNTED_REFERENCES
    // A renderer shows no pins: the graph connects the streams itself.
    HRESULT EnumPins(IEnumPins** out) override { return NoPins(this, out); }

    HRESULT SetNumberOfStreams(uint32_t streams) override {
        QEL_SCRIPTED("SetNumberOfStreams");
        // Accepts 1 to 16 streams. A value of 0 or 17 answers E_INVALIDARG and keeps the previous
        // count.
        if (streams < 1 || streams > 16) return E_INVALIDARG;
        streams_ = streams;
        return S_OK;
    }
    HRESULT SetRenderingMode(uint32_t mode) override {
        QEL_SCRIPTED("SetRenderingMode");
        // Only the renderless mode exists here: the program presents the frames itself.
        if (mode != VMR9Mode_Renderless) return E_INVALIDARG;
        mode_ = mode;
        return S_OK;
    }

    HRESULT AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator) override {
        QEL_SCRIPTED("AdviseSurfaceAllocator");
        // The previous allocator and presenter are let go first. A null allocator therefore just
        // clears them, and a failed query below leaves the renderer with neither.
        std::lock_guard lock(mutex_);
        ReleaseAllocator();
        if (!allocator) return S_OK;
        IVMRImagePresenter9* presenter = nullptr;
        // The allocator must also be a presenter. The query's reference is the presenter's, the
        // allocator gets one of its own below, and ReleaseAllocator drops both.
        if (FAILED(allocator->QueryInterface(IID_IVMRImagePresenter9, reinterpret_cast<void**>(&presenter))) ||
            !presenter)
            return E_NOINTERFACE;
        allocator->AddRef();
        allocator_ = allocator;
        presenter_ = presenter;
        userId_ = userId;
        return S_OK;
    }
    HRESULT SetD3DDevice(d3d::Device* device, HMONITOR monitor) override {
        QEL_SCRIPTED("SetD3DDevice");
        if (!device || !monitor) return E_POINTER;
        std::lock_guard lock(mutex_);
        // The new device is referenced before the old one is released, so passing the device
        // already held never lets its count reach zero in between.
        device->AddRef();
        if (device_) device_->Release();
        device_ = device;
        return S_OK;
    }
    HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, uint32_t* buffers, d3d::Surface** surfaces) override {
        QEL_SCRIPTED("AllocateSurfaceHelper");
        if (!info || !buffers || !surfaces) return E_POINTER;
        if (*buffers == 0 || info->dwWidth == 0 || info->dwHeight == 0) return E_INVALIDARG;
        d3d::Device* device = Device();
        if (!device) return E_FAIL;
        const bool texture = (info->dwFlags & VMR9AllocFlag_TextureSurface) != 0;
        // A format value above this bound is taken as a four-character code. This matters only
        // when texture surfaces are asked for.
        const bool fourCC = uint32_t(info->Format) > 0x30303030u;
        HRESULT hr = S_OK;
        uint32_t made = 0;
        // Surfaces are made one by one into `surfaces`. Each slot is nulled before its attempt, so
        // on failure the cleanup below can visit every slot up to and including the failing one.
        for (; made < *buffers; ++made) {
            surfaces[made] = nullptr;
            if (texture) {
                // Video hardware makes no textures of packed YUV formats.
                if (fourCC) {
                    hr = d3d::ERR_INVALIDCALL;
                    break;
                }
                uint32_t usage = d3d::USAGE_DYNAMIC;
                // Asking for a render target replaces the dynamic usage rather than adding to it.
                if (info->dwFlags & VMR9AllocFlag_3DRenderTarget) usage = d3d::USAGE_RENDERTARGET;
                d3d::Texture* t = nullptr;
                hr = device->CreateTexture(info->dwWidth, info->dwHeight, 1, usage, info->Format, info->Pool, &t,
                                           nullptr);
                if (FAILED(hr)) break;
                hr = t->GetSurfaceLevel(0, &surfaces[made]);
                t->Release();  // the level's reference keeps the texture
                if (FAILED(hr)) break;
            } else {
                hr = device->CreateOffscreenPlainSurface(info->dwWidth, info->dwHeight, info->Format, info->Pool,
                                                         &surfaces[made], nullptr);
                if (FAILED(hr)) break;
            }
        }
        if (FAILED(hr)) {
            // Releases every slot up to and including the one that failed. *buffers is left at the
            // number asked for.
            for (uint32_t i = 0; i <= made && i < *buffers; ++i) d3d::SafeRelease(surfaces[i]);
            return hr;
        }
        return S_OK;
    }

    // For the graph.
    d3d::Device* Device() {
        // Returns the device without adding a reference. A caller that keeps it, as Run does, adds
        // its own.
        std::lock_guard lock(mutex_);
        return device_;
    }
    // The allocator and presenter with a reference each, for the streaming thread.
    bool TakeAllocator(IVMRSurfaceAllocator9** allocator, IVMRImagePresenter9** presenter, DWORD_PTR* userId) {
        std::lock_guard lock(mutex_);
        // Only a renderer in renderless mode with both an allocator and a device can be streamed
        // to. Otherwise Run treats the movie as having nothing to show.
        if (!allocator_ || !device_ || mode_ != VMR9Mode_Renderless) return false;
        allocator_->AddRef();
        presenter_->AddRef();
        *allocator = allocator_;
        *presenter = presenter_;
        *userId = userId_;
        return true;
    }

private:
    ~VideoRenderer() {
        // Drops the references taken by AdviseSurfaceAllocator and SetD3DDevice.
        ReleaseAllocator();
        if (device_) device_->Release();
    }
    void ReleaseAllocator() {
        if (presenter_) presenter_->Release();
        if (allocator_) allocator_->Release();
        presenter_ = nullptr;
        allocator_ = nullptr;
    }

    std::mutex mutex_;
    RefCount refs_{1};
    uint32_t mode_ = 0;
    uint32_t streams_ = 1;
    IVMRSurfaceAllocator9* allocator_ = nullptr;
    IVMRImagePresenter9* presenter_ = nullptr;
    DWORD_PTR userId_ = 0;
    d3d::Device* device_ = nullptr;
};

// ---- The audio renderer ---------------------------------------------------------------------

// It stands for the sound library's movie stream, which the graph feeds.
class AudioRenderer final : public IBaseFilter {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsIid(iid, com::IID_IUnknown) && !IsIid(iid, IID_IBaseFilter) && !IsIid(iid, kIID_AudioRenderer))
            return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IBaseFilter*>(this);
        return S_OK;
    }
    QEL_COUNTED_REFERENCES
    // A renderer shows no pins: the graph connects the streams itself.
    HRESULT EnumPins(IEnumPins** out) override { return NoPins(this, out); }

private:
    ~AudioRenderer() = default;
    RefCount refs_{1};
};

// ---- The filter graph -----------------------------------------------------------------------

// The sound queued ahead of the pictures at most; more is dropped.
constexpr uint32_t kSoundAheadMs = 1000;
// The number of buffers asked of the allocator-presenter. InitializeDevice may answer another
// count, and frames then take surfaces in turn, index modulo that count.
constexpr uint32_t kVideoBuffers = 2;

class FilterGraph final : public IFilterGraph2,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IMediaEventEx,
                          public IBasicAudio {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // kIID_Graph answers the FilterGraph pointer itself, which movietest::Describe casts back
        // to the class.
        if (IsIid(iid, kIID_Graph)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        struct Entry {
            const com::IID* iid;
            const char* name;
            void* face;
        };
        const Entry entries[] = {
            {&com::IID_IUnknown, nullptr, static_cast<IFilterGraph2*>(this)},
            {&IID_IFilterGraph, "QueryInterface(IFilterGraph)", static_cast<IFilterGraph2*>(this)},
            {&IID_IGraphBuilder, "QueryInterface(IGraphBuilder)", static_cast<IFilterGraph2*>(this)},
            {&IID_IFilterGraph2, "QueryInterface(IFilterGraph2)", static_cast<IFilterGraph2*>(this)},
            {&IID_IMediaControl, "QueryInterface(IMediaControl)", static_cast<IMediaControl*>(this)},
            {&IID_IMediaSeeking, "QueryInterface(IMediaSeeking)", static_cast<IMediaSeeking*>(this)},
            {&IID_IMediaEventEx, "QueryInterface(IMediaEventEx)", static_cast<IMediaEventEx*>(this)},
            {&IID_IBasicAudio, "QueryInterface(IBasicAudio)", static_cast<IBasicAudio*>(this)},
        };
        for (const Entry& e : entries)
            if (IsIid(iid, *e.iid)) {
                // Only named faces can be scripted. The IUnknown query succeeds whenever `out` is
                // given.
                if (e.name) QEL_SCRIPTED(e.name);
                AddRef();
                *out = e.face;
                return S_OK;
            }
        return E_NOINTERFACE;
    }
    QEL_COUNTED_REFERENCES

    // ---- IFilterGraph, IFilterGraph2 ----
    HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override {
        std::string call = "AddFilter(";
        // Characters outside ASCII become '?'. So u"Video" is scripted as "AddFilter(Video)", and
        // a null or empty name as "AddFilter()".
        for (const char16_t* c = name; c && *c; ++c) call += char(*c < 0x80 ? *c : '?');
        QEL_SCRIPTED(call + ")");
        if (!filter) return E_POINTER;
        std::lock_guard lock(mutex_);
        // The graph holds a reference to every filter added, duplicates included, until it is
        // destroyed.
        filter->AddRef();
        filters_.push_back(filter);
        return S_OK;
    }

    HRESULT RenderEx(IPin* pin, uint32_t flags, uint32_t* context) override {
        QEL_SCRIPTED("RenderEx");
        if (!pin) return E_POINTER;
        SourcePin* source = nullptr;
        // Only this file's source pin is rendered. The query adds a reference, which the Release
        // at the end drops.
        if (FAILED(pin->QueryInterface(kIID_SourcePin, reinterpret_cast<void**>(&source))) || !source)
            return VFW_E_CANNOT_RENDER;
        std::lock_guard lock(mutex_);
        const CMemStream* stream = source->Owner()->Stream();
        HRESULT hr = VFW_E_CANNOT_RENDER;
        // The decoder is opened once, by the first RenderEx over a non-empty stream. A failed open
        // leaves it null, and a later RenderEx tries again.
        if (!decoder_ && stream->Length() > 0)
            decoder_ = detail::MovieDecoder::Open(stream->Data(), size_t(stream->Length()));
        // While running, the choice of streams is fixed, and RenderEx answers VFW_E_CANNOT_RENDER.
        if (decoder_ && !running_) {
            // Only renderers already in the graph take the streams.
            video_ = decoder_->HasVideo() && FindFilter(kIID_VideoRenderer) != nullptr;
            audio_ = decoder_->HasAudio() && FindFilter(kIID_AudioRenderer) != nullptr;
            // Streams that no renderer takes are skipped in the decoder.
            if (!video_) decoder_->SkipVideo();
            if (!audio_) decoder_->SkipAudio();
            if (video_ || audio_) hr = S_OK;
        }
        source->Release();
        return hr;
    }

    // ---- IMediaControl ----
    HRESULT Run() override {
        QEL_SCRIPTED("Run");
        std::lock_guard lock(mutex_);
        // A second Run while running changes nothing.
        if (running_) return S_OK;
        running_ = true;
        // The tick at Run is the clock's zero. Positions and frame deadlines are counted from it.
        startTick_ = GetTickCount64();
        if (audio_) {
            moviesound::Open(decoder_->AudioChannels(), decoder_->AudioRate());
            moviesound::SetVolume(volume_);
        }
        auto* renderer = static_cast<VideoRenderer*>(FindFilter(kIID_VideoRenderer));
        DWORD_PTR userId = 0;
        // TakeAllocator's references go straight into allocator_ and presenter_, which Stop drops.
        // Without video the graph still counts as running and its position keeps growing, but no
        // thread starts, so Stop has none to join.
        if (!video_ || !renderer || !renderer->TakeAllocator(&allocator_, &presenter_, &userId)) {
            // Nothing to show: the movie is over as soon as it starts.
            PostEvent(EC_COMPLETE);
            return S_OK;
        }
        device_ = renderer->Device();
        // The graph's own reference keeps the device for the streaming thread and for the
        // AcquireRenderThread in Stop.
        device_->AddRef();
        stop_ = false;
        // The drawing thread is given up before the streaming thread starts, and Stream acquires
        // it as its first step.
        device_->ReleaseRenderThread();
        // Counted before the thread starts and uncounted only after Stop joins it. A thread that
        // ended with EC_COMPLETE therefore still counts until Stop.
        ++g_runningStreams;
        thread_ = std::thread([this, userId] { Stream(userId); });
        return S_OK;
    }

    HRESULT Stop() override {
        std::unique_lock lock(mutex_);
        if (!running_) return S_OK;
        // The position is frozen at the stop, and GetCurrentPosition answers it until the next
        // Run.
        position_ = PositionLocked();
        running_ = false;
        if (thread_.joinable()) {
            stop_ = true;
            // stop_ ends the loop. Waking the tick waiters ends a WaitForTick in progress, so the
            // thread sees the flag without waiting out a frame.
            WakeTickWaiters();
            std::thread streaming = std::move(thread_);
            // The mutex is released for the join, so the graph's other methods, which take it,
            // stay callable until the thread has ended.
            lock.unlock();
            streaming.join();
            lock.lock();
            --g_runningStreams;
            // The drawing thread comes back to this thread only once the streaming thread has
            // joined; that thread released it on its way out.
            device_->AcquireRenderThread();
        }
        d3d::SafeRelease(device_);
        if (presenter_) presenter_->Release();
        if (allocator_) allocator_->Release();
        presenter_ = nullptr;
        allocator_ = nullptr;
        if (audio_) moviesound::Close();
        return S_OK;
    }

    // ---- IMediaSeeking ----
    HRESULT GetDuration(REFERENCE_TIME* duration) override {
        if (!duration) return E_POINTER;
        std::lock_guard lock(mutex_);
        *duration = decoder_ ? decoder_->Duration() : 0;
        return S_OK;
    }
    HRESULT GetCurrentPosition(REFERENCE_TIME* position) override {
        if (!position) return E_POINTER;
        std::lock_guard lock(mutex_);
        *position = running_ ? PositionLocked() : position_;
        return S_OK;
    }

    // ---- IMediaEventEx ----
    HRESULT GetEventHandle(OAEVENT* handle) override {
        QEL_SCRIPTED("GetEventHandle");
        if (!handle) return E_POINTER;
        *handle = reinterpret_cast<OAEVENT>(&eventSignal_);
        return S_OK;
    }
    HRESULT GetEvent(int32_t* code, LONG_PTR* param1, LONG_PTR* param2, int32_t timeoutMs) override {
        QEL_SCRIPTED("GetEvent");
        if (!code || !param1 || !param2) return E_POINTER;
        std::lock_guard lock(eventMutex_);
        // The time-out is not read, so an empty queue answers E_ABORT at once.
        if (events_.empty()) return E_ABORT;
        *code = events_.front();
        *param1 = 0;
        *param2 = 0;
        events_.pop_front();
        // The signal stays set while events remain and is reset when the last one is taken.
        if (events_.empty()) eventSignal_.Reset();
        return S_OK;
    }
    HRESULT FreeEventParams(int32_t code, LONG_PTR param1, LONG_PTR param2) override {
        QEL_SCRIPTED("FreeEventParams");
        return S_OK;
    }

    // ---- IBasicAudio ----
    HRESULT put_Volume(int32_t volume) override {
        QEL_SCRIPTED("put_Volume");
        // The volume is stored even when stopped, and Run applies it when the sound opens. Values
        // such as -10001 or 1 answer E_INVALIDARG.
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        volume_ = volume;
        if (running_ && audio_) moviesound::SetVolume(volume);
        return S_OK;
    }
    HRESULT get_Volume(int32_t* volume) override {
        if (!volume) return E_POINTER;
        std::lock_guard lock(mutex_);
        *volume = volume_;
        return S_OK;
    }

    bool Describe(movietest::MovieFacts* facts) {
        std::lock_guard lock(mutex_);
        *facts = movietest::MovieFacts{};
        // A graph that never rendered answers true, with every fact zero.
        if (!decoder_) return true;
        facts->duration = decoder_->Duration();
        if (video_) {
            facts->width = decoder_->Width();
            facts->height = decoder_->Height();
            facts->framesPerSecond = decoder_->FramesPerSecond();
            facts->frames = decoder_->FrameCount();
        }
        if (audio_) {
            facts->audioChannels = decoder_->AudioChannels();
            facts->audioRate = decoder_->AudioRate();
        }
        return true;
    }

private:
    ~FilterGraph() {
        // Stops first, so any streaming thread has ended before the filters' references are
        // dropped.
        Stop();
        for (IBaseFilter* f : filters_) f->Release();
    }

    // The object of that kind among the filters, as the interface query answers it (the
    // graph's own reference keeps it).
    void* FindFilter(REFIID kind) {
        for (IBaseFilter* f : filters_) {
            void* found = nullptr;
            // The query's reference is dropped at once. The pointer stays valid through the
            // graph's own reference to the filter, so callers must not release it.
            if (SUCCEEDED(f->QueryInterface(kind, &found)) && found) {
                f->Release();
                return found;
            }
        }
        return nullptr;
    }

    REFERENCE_TIME PositionLocked() const {
        // Milliseconds since Run times 10,000 give 100-ns units. For example, 2,500 ms gives
        // 25,000,000, which a 20,000,000 duration clamps. Without a known duration the position
        // grows without bound.
        const REFERENCE_TIME since = REFERENCE_TIME(GetTickCount64() - startTick_) * 10'000;
        const REFERENCE_TIME duration = decoder_ ? decoder_->Duration() : 0;
        return duration > 0 ? std::min(since, duration) : since;
    }

    void PostEvent(int32_t code) {
        std::lock_guard lock(eventMutex_);
        events_.push_back(code);
        eventSignal_.Set();
    }

    // The streaming thread: pictures to the presenter at their time, sound to the movie stream.
    void Stream(DWORD_PTR userId) {
        // Takes the drawing thread that Run released, before any call that may use the device.
        device_->AcquireRenderThread();
        // The test settings are read once per run. Changing them while streaming takes effect at
        // the next Run.
        const bool yuy2 = [] {
            std::lock_guard lock(g_scriptMutex);
            return g_yuy2;
        }();
        const bool paced = [] {
            std::lock_guard lock(g_scriptMutex);
            return g_pacing;
        }();
        const uint32_t width = decoder_->Width(), height = decoder_->Height();
        VMR9AllocationInfo info{0, width, height, yuy2 ? d3d::FMT_YUY2 : d3d::FMT_X8R8G8B8, d3d::POOL_DEFAULT,
                                kVideoBuffers};
        uint32_t buffers = kVideoBuffers;
        // If the allocator refuses or offers no buffers, nothing is presented. TerminateDevice is
        // still called, and EC_COMPLETE is still posted unless stopped.
        const bool ready = SUCCEEDED(allocator_->InitializeDevice(userId, &info, &buffers)) && buffers > 0;
        const bool presenting = ready && SUCCEEDED(presenter_->StartPresenting(userId));
        const double fps = decoder_->FramesPerSecond();
        // One frame in 100-ns units: 25 fps gives 400,000. A rate of 0 falls back to that same
        // 400,000.
        const REFERENCE_TIME frameTicks = fps > 0 ? REFERENCE_TIME(10'000'000.0 / fps) : 400'000;
        const detail::PixelLayout layout = yuy2 ? detail::PixelLayout::kYuy2 : detail::PixelLayout::kX8R8G8B8;
        uint32_t index = 0;
        while (presenting && !stop_) {
            const detail::MovieDecoder::Item item = decoder_->Next();
            if (item == detail::MovieDecoder::Item::kEnd) break;
            if (item == detail::MovieDecoder::Item::kAudio) {
                const std::vector<int16_t> sound = decoder_->TakeSound();
                // Sound is dropped, not delayed, while a second or more is queued. The count
                // passed is samples per channel: the interleaved total divided by the channel
                // count.
                if (moviesound::QueuedMs() < kSoundAheadMs)
                    moviesound::Queue(sound.data(), sound.size() / size_t(decoder_->AudioChannels()));
                continue;
            }
            const REFERENCE_TIME start = decoder_->PictureTime();
            // Unpaced frames go out as they decode. Paced ones wait until Run's tick plus the
            // frame time in ms; a start of 4,000,000 waits until 400 ms after Run. A wait ended by
            // a stop leaves the loop.
            if (paced && !WaitForTick(startTick_ + uint64_t(start / 10'000), stop_)) break;
            d3d::Surface* surface = nullptr;
            // A frame without a surface is skipped. index does not advance, so the next frame asks
            // for the same buffer.
            if (FAILED(allocator_->GetSurface(userId, index % buffers, 0, &surface)) || !surface) continue;
            d3d::LockedRect locked{};
            bool written = false;
            if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) {
                written = decoder_->WritePicture(static_cast<uint8_t*>(locked.pBits), uint32_t(locked.Pitch), layout);
                surface->UnlockRect();
            }
            // Only a written frame is presented and counted. The hook sees the surface while this
            // thread still holds its reference.
            if (written) {
                VMR9PresentationInfo present{0, surface, start, start + frameTicks};
                presenter_->PresentImage(userId, &present);
                if (auto hook = FrameHook()) hook(movietest::PresentedFrame{index, start, start + frameTicks, width, height, surface});
                ++index;
            }
            // The reference GetSurface gave is dropped for every frame, presented or not.
            surface->Release();
        }
        if (presenting) presenter_->StopPresenting(userId);
        // TerminateDevice is called even when InitializeDevice failed.
        allocator_->TerminateDevice(userId);
        device_->ReleaseRenderThread();
        // The end of the streams, or of what decodes; a stop posts nothing.
        if (!stop_) PostEvent(EC_COMPLETE);
    }

    std::mutex mutex_;
    RefCount refs_{1};
    std::vector<IBaseFilter*> filters_;
    std::unique_ptr<detail::MovieDecoder> decoder_;
    bool video_ = false, audio_ = false;
    bool running_ = false;
    uint64_t startTick_ = 0;
    REFERENCE_TIME position_ = 0;
    int32_t volume_ = 0;
    std::thread thread_;
    // Atomic because the streaming thread reads it without the mutex.
    std::atomic<bool> stop_{false};
    d3d::Device* device_ = nullptr;
    IVMRSurfaceAllocator9* allocator_ = nullptr;
    IVMRImagePresenter9* presenter_ = nullptr;
    std::mutex eventMutex_;
    std::deque<int32_t> events_;
    Event eventSignal_{true, false};
};

}  // namespace

// ---- Creation -------------------------------------------------------------------------------

CMemStream::CMemStream(const uint8_t* data, int64_t length, uint32_t)
    : data_(data), length_(data ? std::max<int64_t>(length, 0) : 0) {}

CMemReader* CMemReader::Create(CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* hr) {
    HRESULT ignored = S_OK;
    // `hr` may be null, and then every answer, the scripted one included, goes into a local and is
    // lost.
    if (!hr) hr = &ignored;
    if (Scripted("CMemReader", hr)) return nullptr;
    if (!stream || !type) {
        *hr = E_POINTER;
        return nullptr;
    }
    // Only the major type is checked; any subtype is accepted.
    if (!(type->majortype == MEDIATYPE_Stream)) {
        *hr = VFW_E_TYPE_NOT_ACCEPTED;
        return nullptr;
    }
    *hr = S_OK;
    // Returned with a count of zero, so the caller's first AddRef owns it.
    return new MemReader(stream, *type);
}

}  // namespace plat::dshow

namespace plat::com {

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** out) {
    using namespace plat::dshow;
    if (!out) return E_POINTER;
    *out = nullptr;
    // Checks run in order: a null out pointer, no apartment on this thread, then aggregation. Each
    // failure leaves *out null, and `context` is not read.
    if (ApartmentDepth() == 0) return CO_E_NOTINITIALIZED;
    if (outer) return E_NOINTERFACE;  // no aggregation
    IUnknown* object = nullptr;
    HRESULT scripted = S_OK;
    if (clsid == CLSID_FilterGraph) {
        // A scripted creation returns its answer without making the object.
        if (Scripted("CoCreateInstance(FilterGraph)", &scripted)) return scripted;
        object = static_cast<IFilterGraph2*>(new FilterGraph);
    } else if (clsid == CLSID_VideoMixingRenderer9) {
        if (Scripted("CoCreateInstance(VideoMixingRenderer9)", &scripted)) return scripted;
        object = static_cast<IBaseFilter*>(new VideoRenderer);
    } else if (clsid == CLSID_DSoundRender) {
        if (Scripted("CoCreateInstance(DSoundRender)", &scripted)) return scripted;
        object = new AudioRenderer;
    } else {
        return REGDB_E_CLASSNOTREG;
    }
    // The query adds the caller's reference, and the Release drops the creation's one. An object
    // without the asked interface is therefore deleted here, and *out stays null.
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

}  // namespace plat::com

namespace plat::dshow::movietest {

void FailNext(const std::string& call, HRESULT result) {
    std::lock_guard lock(g_scriptMutex);
    // Appended at the back, so answers for one name are taken in the order they were added.
    g_failures.emplace_back(call, result);
}

void ClearFailures() {
    std::lock_guard lock(g_scriptMutex);
    g_failures.clear();
}

void OfferYuy2(bool on) {
    std::lock_guard lock(g_scriptMutex);
    g_yuy2 = on;
}

void SetPacing(bool on) {
    std::lock_guard lock(g_scriptMutex);
    g_pacing = on;
}

void SetFrameHook(std::function<void(const PresentedFrame&)> hook) {
    std::lock_guard lock(g_scriptMutex);
    g_frameHook = std::move(hook);
}

bool Describe(IUnknown* graph, MovieFacts* facts) {
    if (!graph || !facts) return false;
    FilterGraph* g = nullptr;
    // Only this file's graphs answer kIID_Graph; any other object gives false.
    if (FAILED(graph->QueryInterface(kIID_Graph, reinterpret_cast<void**>(&g))) || !g) return false;
    const bool ok = g->Describe(facts);
    g->Release();
    return ok;
}

int RunningStreams() { return g_runningStreams.load(); }

}  // namespace plat::dshow::movietest
