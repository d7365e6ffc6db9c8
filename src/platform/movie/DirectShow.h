#pragma once
// The movie graph the full-screen movie player was written against, shaped as it calls it: a
// filter graph that renders the pin of a memory source, a video renderer in renderless mode
// that hands its surfaces and frames to the program's allocator-presenter, and an audio
// renderer. Behind the shapes, FFmpeg's libraries read the movie (only the AVI demuxer),
// decode it, convert its frames to the surfaces' format and its sound for the sound library's
// movie stream (platform/sound/SoundLibrary.h, moviesound).
//
// Running the graph starts its streaming thread. It asks the allocator-presenter for its
// surfaces (InitializeDevice, once), starts presenting, then decodes: it waits for each
// frame's time on the platform clock (WaitForTick, which a test's driven clock also ends),
// writes the frame into the surface GetSurface gives and calls PresentImage. While it runs,
// the render device's drawing thread is the streaming thread's: Run hands it over (the device
// the video renderer learnt through SetD3DDevice) and Stop, once it has joined the thread,
// takes it back. When the streams end, or nothing more decodes, the graph posts EC_COMPLETE;
// a graph without a rendered video stream posts it as soon as it runs, so no damaged movie
// leaves a caller waiting. Sound is queued at most about a second ahead of the pictures and
// the rest dropped, so an output that does not play (a loopback device nobody renders) never
// holds the pictures back or grows.
//
// Interfaces list only what the player and its presenter call, in their slot order.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/movie/Com.h"
#include "platform/render/Device.h"

namespace plat::dshow {

using com::GUID;
using com::HRESULT;
using com::IUnknown;
using com::REFIID;
using DWORD_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using OAEVENT = intptr_t;
// 100-nanosecond units.
using REFERENCE_TIME = int64_t;

// No renderer in the graph takes a stream of the pin.
constexpr HRESULT VFW_E_CANNOT_RENDER = HRESULT(0x80040218u);
// The source was given a media type it does not serve.
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = HRESULT(0x8004022Au);

// Event codes.
constexpr int32_t EC_COMPLETE = 1;

constexpr uint32_t VMR9Mode_Renderless = 0x4;
constexpr uint32_t VMR9AllocFlag_3DRenderTarget = 0x1;
constexpr uint32_t VMR9AllocFlag_DXVATarget = 0x2;
constexpr uint32_t VMR9AllocFlag_TextureSurface = 0x4;
constexpr uint32_t VMR9AllocFlag_OffscreenSurface = 0x8;
constexpr uint32_t AM_RENDEREX_RENDERTOVIDEORENDERERS = 0x1;

constexpr com::CLSID CLSID_FilterGraph = com::MakeProjectGuid(0x1001);
constexpr com::CLSID CLSID_VideoMixingRenderer9 = com::MakeProjectGuid(0x1002);
constexpr com::CLSID CLSID_DSoundRender = com::MakeProjectGuid(0x1003);

constexpr com::IID IID_IPin = com::MakeProjectGuid(0x2001);
constexpr com::IID IID_IEnumPins = com::MakeProjectGuid(0x2002);
constexpr com::IID IID_IBaseFilter = com::MakeProjectGuid(0x2003);
constexpr com::IID IID_IFilterGraph = com::MakeProjectGuid(0x2004);
constexpr com::IID IID_IGraphBuilder = com::MakeProjectGuid(0x2005);
constexpr com::IID IID_IFilterGraph2 = com::MakeProjectGuid(0x2006);
constexpr com::IID IID_IMediaControl = com::MakeProjectGuid(0x2007);
constexpr com::IID IID_IMediaSeeking = com::MakeProjectGuid(0x2008);
constexpr com::IID IID_IMediaEventEx = com::MakeProjectGuid(0x2009);
constexpr com::IID IID_IBasicAudio = com::MakeProjectGuid(0x200A);
constexpr com::IID IID_IVMRFilterConfig9 = com::MakeProjectGuid(0x200B);
constexpr com::IID IID_IVMRSurfaceAllocatorNotify9 = com::MakeProjectGuid(0x200C);
constexpr com::IID IID_IVMRSurfaceAllocator9 = com::MakeProjectGuid(0x200D);
constexpr com::IID IID_IVMRImagePresenter9 = com::MakeProjectGuid(0x200E);

// Media types: only the major and minor type are read.
constexpr GUID MEDIATYPE_Stream = com::MakeProjectGuid(0x3001);
constexpr GUID MEDIASUBTYPE_Avi = com::MakeProjectGuid(0x3002);
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
};

class IPin : public IUnknown {};

class IEnumPins : public IUnknown {
public:
    // S_OK when `count` pins were given, S_FALSE when fewer were left.
    virtual HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) = 0;
};

class IBaseFilter : public IUnknown {
public:
    virtual HRESULT EnumPins(IEnumPins** out) = 0;
};

class IFilterGraph : public IUnknown {
public:
    // `name` may be null.
    virtual HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) = 0;
};

class IGraphBuilder : public IFilterGraph {};

class IFilterGraph2 : public IGraphBuilder {
public:
    // With AM_RENDEREX_RENDERTOVIDEORENDERERS only renderers already in the graph are used:
    // the video stream goes to the video renderer, the first audio stream to the audio
    // renderer. VFW_E_CANNOT_RENDER when neither takes anything.
    virtual HRESULT RenderEx(IPin* pin, uint32_t flags, uint32_t* context) = 0;
};

class IMediaControl : public IUnknown {
public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
};

class IMediaSeeking : public IUnknown {
public:
    virtual HRESULT GetDuration(REFERENCE_TIME* duration) = 0;
    // The graph's clock since Run, at most the duration.
    virtual HRESULT GetCurrentPosition(REFERENCE_TIME* position) = 0;
};

class IMediaEventEx : public IUnknown {
public:
    virtual HRESULT GetEventHandle(OAEVENT* handle) = 0;
    // Takes the oldest event; E_ABORT when there is none. Only a time-out of 0 is served.
    virtual HRESULT GetEvent(int32_t* code, LONG_PTR* param1, LONG_PTR* param2, int32_t timeoutMs) = 0;
    virtual HRESULT FreeEventParams(int32_t code, LONG_PTR param1, LONG_PTR param2) = 0;
};

class IBasicAudio : public IUnknown {
public:
    // Hundredths of a decibel, -10000 (silence) to 0.
    virtual HRESULT put_Volume(int32_t volume) = 0;
    virtual HRESULT get_Volume(int32_t* volume) = 0;
};

struct VMR9AllocationInfo {
    uint32_t dwFlags;
    uint32_t dwWidth;
    uint32_t dwHeight;
    d3d::Format Format;
    d3d::Pool Pool;
    uint32_t MinBuffers;
};

struct VMR9PresentationInfo {
    uint32_t dwFlags;
    d3d::Surface* lpSurf;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtEnd;
};

class IVMRSurfaceAllocator9;

class IVMRFilterConfig9 : public IUnknown {
public:
    virtual HRESULT SetNumberOfStreams(uint32_t streams) = 0;
    virtual HRESULT SetRenderingMode(uint32_t mode) = 0;
};

class IVMRSurfaceAllocatorNotify9 : public IUnknown {
public:
    virtual HRESULT AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator) = 0;
    virtual HRESULT SetD3DDevice(d3d::Device* device, HMONITOR monitor) = 0;
    // Makes `*buffers` surfaces as the flags ask (texture surfaces: level 0 of a dynamic
    // texture; off-screen surfaces: plain surfaces), each with a reference for the caller.
    // Texture surfaces of a four-character-code format are refused, as video hardware does.
    virtual HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, uint32_t* buffers, d3d::Surface** surfaces) = 0;
};

class IVMRSurfaceAllocator9 : public IUnknown {
public:
    virtual HRESULT InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, uint32_t* buffers) = 0;
    virtual HRESULT TerminateDevice(DWORD_PTR userId) = 0;
    virtual HRESULT GetSurface(DWORD_PTR userId, uint32_t index, uint32_t flags, d3d::Surface** surface) = 0;
    virtual HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) = 0;
};

class IVMRImagePresenter9 : public IUnknown {
public:
    virtual HRESULT StartPresenting(DWORD_PTR userId) = 0;
    virtual HRESULT StopPresenting(DWORD_PTR userId) = 0;
    virtual HRESULT PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) = 0;
};

// The in-memory stream of a movie image: the bytes are the caller's and must outlive the
// readers over the stream.
class CMemStream {
public:
    // `kbPerSecond` limits how fast the stream is read; the movie player passes no limit.
    CMemStream(const uint8_t* data, int64_t length, uint32_t kbPerSecond = kNoLimit);
    static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
    const uint8_t* Data() const { return data_; }
    int64_t Length() const { return length_; }

private:
    const uint8_t* data_;
    int64_t length_;
};

// The memory source: a filter with one output pin of the media type that serves reads of the
// stream's bytes. Created without a reference (the caller adds the first one); null, with
// the reason in `hr`, when the media type is not a stream or the creation was refused.
class CMemReader : public IBaseFilter {
public:
    static CMemReader* Create(CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* hr);

protected:
    ~CMemReader() = default;
};

// What tests and tools use.
namespace movietest {

// The next call of this name answers `result` and changes nothing. Names: a creation
// ("CoCreateInstance(FilterGraph)", "CoCreateInstance(VideoMixingRenderer9)",
// "CoCreateInstance(DSoundRender)", "CMemReader"), an interface query ("QueryInterface(" and the
// interface name without "IID_": "QueryInterface(IGraphBuilder)"), "AddFilter(" and the name
// given (empty without one), or a method's name ("SetRenderingMode", "SetNumberOfStreams",
// "AdviseSurfaceAllocator", "SetD3DDevice", "AllocateSurfaceHelper", "EnumPins", "RenderEx",
// "Run", "GetEventHandle", "GetEvent", "FreeEventParams", "put_Volume").
void FailNext(const std::string& call, HRESULT result = com::E_FAIL);
void ClearFailures();
// The video renderer offers YUY2 surfaces instead of X8R8G8B8 ones.
void OfferYuy2(bool on);
// Off: frames are presented as fast as they decode, without waiting for their time.
void SetPacing(bool on);

struct PresentedFrame {
    uint32_t index;          // counting from 0
    REFERENCE_TIME start;    // the frame's time
    REFERENCE_TIME end;      // the next frame's
    uint32_t width, height;  // the movie's size (the surface may be larger)
    d3d::Surface* surface;   // what was presented (valid during the call)
};
// Runs on the streaming thread after each presented frame; an empty function removes it.
void SetFrameHook(std::function<void(const PresentedFrame&)> hook);

// What a graph's rendered movie holds.
struct MovieFacts {
    REFERENCE_TIME duration = 0;
    uint32_t width = 0, height = 0;  // 0 without a rendered video stream
    double framesPerSecond = 0;
    int64_t frames = 0;
    int audioChannels = 0, audioRate = 0;  // 0 without a rendered audio stream
};
// False when `graph` is not a graph of this platform.
bool Describe(IUnknown* graph, MovieFacts* facts);

// Streaming threads running now, in every graph.
int RunningStreams();

}  // namespace movietest

}  // namespace plat::dshow
