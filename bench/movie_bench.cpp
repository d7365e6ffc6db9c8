// Goal: ratio at most 1.5. The full-screen movie path: a 640 x 480, 30 frames a second AVI
// decoded, converted and presented through the movie graph and the allocator-presenter on the
// recording render backend, unpaced, against decoding the same video packets with libavcodec
// alone in the same run. Each side reports the frames it handles a second beside the source's
// 30.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <thread>

#include "RatioReporter.h"
#include "engine/movie/CVMRAllocator.h"
#include "engine/movie/QelMoviePlayer.h"
#include "enginerun/EngineWindow.h"
#include "movietool/MovieFixtures.h"
#include "platform/movie/DirectShow.h"
#include "platform/render/RecordingBackend.h"

namespace {

using namespace plat::dshow;
namespace com = plat::com;
namespace d3d = plat::d3d;

// The movie is kSeconds long at kRate frames a second, so each round handles 4 × 30 = 120 frames.
// Report's frame count and Movie_bare's check of every frame both come from these two values.
constexpr uint32_t kSeconds = 4, kRate = 30;

// Builds the test AVI once, on the first call, and returns the same bytes to both benchmarks so
// that they decode identical input. Both benchmarks call this before their timed loop, so the cost
// of building the movie falls outside the timing.
const std::vector<uint8_t>& GetMovie() {
    static const std::vector<uint8_t> movie = [] {
        moviefix::MovieSpec spec;
        spec.width = 640;
        spec.height = 480;
        spec.fps = kRate;
        spec.seconds = kSeconds;
        // With no audio track, the file holds only the video stream that both sides read.
        spec.audio = moviefix::MovieAudio::kNone;
        std::string why;
        return moviefix::MakeMovie(spec, why);
    }();
    return movie;
}

// Each iteration always stands for a whole movie, so the frame total is iterations × 120. kIsRate
// divides it by the measured time: for example, 10 iterations in 2 s give 1200 / 2 = 600 fps.
void Report(benchmark::State& state) {
    const double frames = double(state.iterations()) * kSeconds * kRate;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // A plain counter, so 30 prints unchanged beside fps for comparison.
    state.counters["source_fps"] = kRate;
}

void Movie_project(benchmark::State& state) {
    // install keeps the recording system in place until the function returns. The device is
    // created while it is installed, and LastDevice reads that device back.
    auto system = std::make_shared<d3d::RecordingSystem>();
    d3d::ScopedRenderSystem install(system);
    // The window and back buffer are 1024 × 768, larger than the 640 × 480 movie. The window's
    // handle serves both the device and each round's allocator.
    enginerun::EngineWindow window(1024, 768);
    d3d::Direct3D* d3d9 = d3d::Direct3DCreate9(d3d::SDK_VERSION);
    d3d::PresentParameters pp{};
    pp.BackBufferWidth = 1024;
    pp.BackBufferHeight = 768;
    pp.SwapEffect = d3d::SWAPEFFECT_DISCARD;
    pp.Windowed = true;
    d3d::Device* device = nullptr;
    d3d9->CreateDevice(0, d3d::DEVTYPE_HAL, window.Handle(), d3d::CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
    // Recording is switched off on the device that CreateDevice just made, so the timed rounds do
    // not also pay for keeping every call.
    system->LastDevice()->SetRecording(false);
    QelMoviePlayer player;  // the presenter's fade reads its state
    // Pacing is switched off so that the graph runs as fast as it can process frames instead of at
    // 30 a second. It is switched back on after the loop.
    movietest::SetPacing(false);
    // COM is initialised once for the whole run, in apartment-threaded mode, and uninitialised
    // after the last round.
    com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
    const std::vector<uint8_t>& movie = GetMovie();
    for (auto _ : state) {
        // Each round rebuilds the whole graph from a fresh stream over the same bytes. Graph
        // construction, connection and teardown are therefore timed along with decoding and
        // presenting.
        CMemStream stream(movie.data(), int64_t(movie.size()));
        const AM_MEDIA_TYPE type{MEDIATYPE_Stream, MEDIASUBTYPE_Avi};
        com::HRESULT hr = 0;
        CMemReader* reader = CMemReader::Create(&stream, &type, &hr);
        // The round keeps its own reference to the reader. It is dropped last, after the graph
        // that also holds the reader has been released.
        reader->AddRef();
        IFilterGraph2* graph = nullptr;
        IBaseFilter* vmr = nullptr;
        com::CoCreateInstance(CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC, IID_IFilterGraph2, reinterpret_cast<void**>(&graph));
        com::CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, com::CLSCTX_INPROC, IID_IBaseFilter,
                              reinterpret_cast<void**>(&vmr));
        graph->AddFilter(reader, nullptr);
        graph->AddFilter(vmr, u"VMR9");
        IVMRFilterConfig9* config = nullptr;
        vmr->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
        // Renderless mode has to be chosen before a custom surface allocator is advised. In this
        // mode the mixing renderer hands its surfaces to that allocator instead of drawing them
        // itself.
        config->SetRenderingMode(VMR9Mode_Renderless);
        IVMRSurfaceAllocatorNotify9* notify = nullptr;
        vmr->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, reinterpret_cast<void**>(&notify));
        // The allocator is given the window, the D3D object and the device created above. The same
        // objects serve every round.
        CVMRAllocator* allocator = new CVMRAllocator(hr, window.Handle(), d3d9, device);
        // The allocator and the renderer are linked in both directions: the allocator is
        // registered under the player's user id, and it is told of notify in turn.
        notify->AdviseSurfaceAllocator(QelMoviePlayer::kUserId, allocator);
        allocator->AdviseNotify(notify);
        IEnumPins* pins = nullptr;
        reader->EnumPins(&pins);
        IPin* pin = nullptr;
        // Every output pin of the reader is rendered with the given flag. Next adds a reference to
        // each pin it returns, which is why each pin is released inside the loop, and the loop
        // ends when Next stops returning S_OK.
        while (pins->Next(1, &pin, nullptr) == com::S_OK) {
            graph->RenderEx(pin, AM_RENDEREX_RENDERTOVIDEORENDERERS, nullptr);
            pin->Release();
        }
        IMediaControl* control = nullptr;
        IMediaEventEx* events = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        control->Run();
        int32_t code = 0;
        LONG_PTR a = 0, b = 0;
        while (!(events->GetEvent(&code, &a, &b, 0) == com::S_OK && code == EC_COMPLETE)) std::this_thread::yield();
        control->Stop();
        // The interfaces obtained through QueryInterface and EnumPins are released first. The
        // allocator, renderer, graph and reader follow, in that order.
        for (IUnknown* u : std::initializer_list<IUnknown*>{pins, config, notify, control, events}) u->Release();
        allocator->Release();
        vmr->Release();
        graph->Release();
        reader->Release();
    }
    com::CoUninitialize();
    movietest::SetPacing(true);
    // The device and d3d9 must outlive every round, because each round's allocator was given both
    // of them.
    device->Release();
    d3d9->Release();
    Report(state);
}

// Read from memory as the graph reads it.
struct Input {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    static int Read(void* opaque, uint8_t* buffer, int size) {
        auto* in = static_cast<Input*>(opaque);
        const size_t n = std::min(size_t(size), in->bytes->size() - in->at);
        if (n == 0) return AVERROR_EOF;
        std::memcpy(buffer, in->bytes->data() + in->at, n);
        in->at += n;
        return int(n);
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* in = static_cast<Input*>(opaque);
        if (whence & AVSEEK_SIZE) return int64_t(in->bytes->size());
        const int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? int64_t(in->at)
                             : (whence & ~AVSEEK_FORCE) == SEEK_END ? int64_t(in->bytes->size())
                                                                    : 0;
        in->at = size_t(std::clamp<int64_t>(base + offset, 0, int64_t(in->bytes->size())));
        return int64_t(in->at);
    }
};

void Movie_bare(benchmark::State& state) {
    const std::vector<uint8_t>& movie = GetMovie();
    for (auto _ : state) {
        Input input{&movie};
        AVIOContext* io = avio_alloc_context(static_cast<uint8_t*>(av_malloc(16384)), 16384, 0, &input, &Input::Read,
                                             nullptr, &Input::Seek);
        AVFormatContext* format = avformat_alloc_context();
        format->pb = io;
        avformat_open_input(&format, nullptr, av_find_input_format("avi"), nullptr);
        avformat_find_stream_info(format, nullptr);
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* decoder = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        avcodec_open2(codec, decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int frames = 0;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
                while (avcodec_receive_frame(codec, frame) >= 0) ++frames;
            av_packet_unref(packet);
        }
        avcodec_send_packet(codec, nullptr);
        while (avcodec_receive_frame(codec, frame) >= 0) ++frames;
        if (frames != int(kSeconds * kRate)) state.SkipWithError("not every frame decoded");
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    Report(state);
}

}  // namespace

BENCHMARK(Movie_project)->Name("Movie640x480/project")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Movie_bare)->Name("Movie640x480/bare")->Unit(benchmark::kMillisecond)->UseRealTime();

QEL_BENCHMARK_MAIN_WITH_RATIOS()
