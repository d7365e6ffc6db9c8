#pragma once
// The full-screen movie player: plays an AVI movie of the movie archive ("Movie.mvd", folder
// "vdisk root\movie") inside the game window through a movie graph whose video renderer hands
// its frames to CVMRAllocator, which draws them on the engine's device. Playback is
// synchronous: Start returns when the movie has ended or was stopped and pumps the window
// messages itself meanwhile, so the game's own loop stands still. One instance, made by the
// engine root and reached through GetInstance.
//
// The state is shared with the presenter, which writes it from the movie's streaming thread:
// 0 playing (fading in), 2 ending (fading out), 3 stop now.
#include <atomic>
#include <cstdint>

#include "common/string/MoString.h"
#include "platform/movie/DirectShow.h"
#include "platform/window/WinTypes.h"

class CVMRAllocator;
class MoMappedFile;
class MoVDFile;

class QelMoviePlayer {
public:
    using HRESULT = plat::com::HRESULT;
    // The identifier the allocator-presenter is registered under with the video renderer.
    static constexpr plat::dshow::DWORD_PTR kUserId = 0xCAFEF00D;

    QelMoviePlayer();
    virtual ~QelMoviePlayer();
    QelMoviePlayer(const QelMoviePlayer&) = delete;
    QelMoviePlayer& operator=(const QelMoviePlayer&) = delete;
    static QelMoviePlayer* GetInstance();

    // Plays the movie of that exact name to its end.
    void Start(const MoString& name);
    // The movie of exactly that name (letter case counts) in the archive's "vdisk root\movie"
    // folder, read whole into `reader`; false when there is none or it is empty.
    static bool ReadMovie(const MoVDFile* archive, const MoString& name, MoMappedFile& reader);
    HRESULT AddFilterRender(plat::dshow::IBaseFilter* source);
    HRESULT InitMovie();
    HRESULT RunMovie();
    void CloseMovie();

    int32_t GetState() const { return m_State.load(); }
    void SetState(int32_t state) { m_State.store(state); }
    bool IsPlaying() const { return m_IsPlay.load(); }
    // The presenter met a lost device: the render device is reset once the movie has closed.
    void RequestDeviceReset() { m_bResetDevice.store(true); }

    plat::dshow::IFilterGraph* m_pGraph = nullptr;
    plat::dshow::IMediaControl* m_pMediaControl = nullptr;
    plat::dshow::IMediaSeeking* m_pMediaSeeking = nullptr;
    plat::dshow::IMediaEventEx* m_pMediaEvent = nullptr;
    plat::dshow::IBasicAudio* m_pBasicAudio = nullptr;
    // The window style before playback; 0 when none was saved.
    uint32_t m_dwSavedStyle = 0;
    plat::dshow::REFERENCE_TIME m_Duration = 0;
    plat::dshow::REFERENCE_TIME m_Position = 0;
    plat::HWND m_hWnd = nullptr;
    // Set by the settings window: Start then does nothing.
    uint8_t m_bMovieOff = 0;
    std::atomic<int32_t> m_State{0};
    std::atomic<bool> m_IsPlay{false};
    // Hundredths of a decibel; clamped to -10000..0 when applied.
    int32_t m_nVolume = 0;
    // 1: the sound plays at the volume; otherwise at -10000.
    uint8_t m_bAudioOn = 0;
    CVMRAllocator* m_pAllocator = nullptr;
    const plat::dshow::DWORD_PTR m_dwUserId = kUserId;

private:
    // RunMovie's stop.
    void StopMovie();

    std::atomic<bool> m_bResetDevice{false};
};
