#pragma once
// One interface movie of a world's movie slots: its lock, its state, its display settings
// and, once loaded, the movie data and the movie root the movie player made of it. A movie is
// made in state 3 (not loaded); a successful Load makes it 2 (loaded); the world's
// ReleaseFlash puts a loaded one back to 3, and the world's next advance or display pass
// deletes every movie in state 3 and frees its slot. The window manager writes the state
// itself too: 1 ("loaded", not yet active) right after its load, 2 when it activates the
// movie. A movie in state 1 is inert: no operation works and no pass advances, draws or
// deletes it.
//
// Every operation but the two plain setters (SetDrawGroup, SetInputLayer) takes the
// movie's lock and does its work only while the movie is loaded (state 2); Load and Unload
// run in any state. A movie that is not loaded, or has no movie root, answers an empty text
// from Invoke and InvokeArgs, "undefined" from GetString, false from IsAvailable and the
// setters of variables, and nothing from the others.
//
// All movie work runs on the main thread; the lock keeps a movie whole while the movie
// player's own threads reach it.
#include <cstdint>
#include <string>
#include <vector>

#include "common/thread/QelThreadLock.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieSummary.h"
#include "movieplayer/script/GASGlobalCalls.h"

class QelActionScriptCallback;
class GmvLoader;
class GmvMovieRoot;
struct GmvInputEvent;

class QelFlashMovie {
public:
    enum State : int32_t { kInert = 1, kLoaded = 2, kNotLoaded = 3 };
    static constexpr size_t kPathSize = 256;
    static constexpr int32_t kDefaultDrawGroup = 1;
    // The catch-up frames of a movie's advance.
    static constexpr int kCatchUpFrames = 2;

    QelFlashMovie();
    QelFlashMovie(const QelFlashMovie&) = delete;
    QelFlashMovie& operator=(const QelFlashMovie&) = delete;

    // The operations in their slot order.
    // The ActionScript function at the path, called without arguments; its result as text.
    virtual std::string Invoke(const char* path);
    // The same with arguments given by the pattern ("%d,%ls,%b"): d a 32-bit integer, f a
    // double, hf a float passed as a double, b a bool (any non-zero int), s a narrow and ls a
    // wide string, n null and u undefined (neither takes an argument). What the pattern
    // cannot read is reported in the movie player's log and skipped; the call is made with
    // the arguments that parsed.
    virtual std::string InvokeArgs(const char* path, const char* pattern, ...);
    // The offset of the movie's viewport.
    virtual void SetPosition(int32_t x, int32_t y);
    // 1: the movie's own background is not drawn, so it lies over the world.
    virtual void SetHideBackground(int32_t flag);
    // The movie root gets the keyboard focus.
    virtual void SetFocus();
    // The display pass that draws the movie; kept in any state. A group above 0 also takes
    // input-method messages.
    virtual void SetDrawGroup(int32_t group);
    // 0 or 1: layer 1 sees the mouse first; kept in any state.
    virtual void SetInputLayer(int32_t layer);
    // Whether the movie knows the path.
    virtual bool IsAvailable(const char* path);
    // A string variable, kept for the movie's next placement of the path's level too.
    virtual bool SetString(const char* path, const char* text);
    virtual bool SetWideString(const char* path, const char16_t* text);
    virtual std::string GetString(const char* path);
    // The movie root's fit mode (0 no scale, 1 show all, 2 exact fit, 3 no border).
    virtual void SetScaleMode(int32_t mode);
    // Advances the movie by the time since its last advance; `now` becomes the last advance.
    virtual void Advance(uint32_t now, uint32_t ignored);
    // Takes the lock, unloads, and lets the lock go.
    virtual ~QelFlashMovie();
    // Loads the movie file at the path through the loader and plays its first frame; false,
    // still not loaded, when there is no loader or path, the file is no movie, or no movie
    // root can be made of it.
    virtual bool Load(GmvLoader* loader, const char* path, bool giveFocus);
    // The mouse's position and buttons, as the movie root's pointer 0.
    virtual void NotifyMouse(int32_t x, int32_t y, uint32_t buttons);
    // Draws the movie's frame in its viewport.
    virtual void Display();
    // Lets the movie go and forgets its path.
    virtual void Unload();

    // The call InvokeArgs ends in, with the arguments already read by the pattern; tools that
    // build their arguments at run time call it directly.
    std::string InvokeTyped(const char* path, const char* pattern, const std::vector<GASHostValue>& args);
    // What the world's input routing asks of a movie (after the slots above).
    // Hands the movie root an input event under the lock; the root's answer, 0 when the
    // movie is not loaded.
    virtual uint32_t DeliverEvent(const GmvInputEvent& event);
    // Whether the movie is loaded and its root hit-tests the point (client pixels) with the
    // kind (2 the mouse targets, 3 the visible shapes).
    virtual bool HitTest(int32_t x, int32_t y, int kind);
    // Whether the movie is loaded and its root has the keyboard focus.
    virtual bool HasFocus();

    int32_t GetState() const { return m_nState; }
    // The window manager's plain setter of the state (1 loaded, 2 active); no lock.
    void SetState(int32_t state) { m_nState = state; }
    QelThreadLock& GetLock() { return m_Lock; }
    QelActionScriptCallback* GetCommandHandler() const { return m_pCommandHandler; }
    void SetCommandHandler(QelActionScriptCallback* handler) { m_pCommandHandler = handler; }
    uint32_t GetLastAdvanceTick() const { return m_nLastAdvanceTick; }
    int32_t GetDrawGroup() const { return m_nDrawGroup; }
    int32_t GetHideBackground() const { return m_nHideBackground; }
    int32_t GetViewportWidth() const { return m_nViewportWidth; }
    int32_t GetViewportHeight() const { return m_nViewportHeight; }
    int32_t GetViewportX() const { return m_nViewportX; }
    int32_t GetViewportY() const { return m_nViewportY; }
    int32_t GetInputLayer() const { return m_nInputLayer; }
    const char* GetFilePath() const { return m_szFilePath; }
    const GmvMovieSummary& GetMovieInfo() const { return m_MovieInfo; }
    // The movie data and root while loaded; null otherwise. Callers hold the lock.
    GmvMovieBinding* GetMovieData() const { return m_pMovieData.Get(); }
    GmvMovieRoot* GetMovieRoot() const { return m_pMovieRoot; }

    // The world's ReleaseFlash: a loaded movie is marked for deletion.
    void MarkForRelease();

protected:
    // Loaded and with a root; callers hold the lock.
    bool Playing() const { return m_nState == kLoaded && m_pMovieRoot; }

    int32_t m_nState = kNotLoaded;
    QelThreadLock m_Lock;
    QelActionScriptCallback* m_pCommandHandler = nullptr;
    GmvMovieSummary m_MovieInfo;
    GCountedRef<GmvMovieBinding> m_pMovieData;
    GmvMovieRoot* m_pMovieRoot = nullptr;
    uint32_t m_nLastAdvanceTick = 0;
    int32_t m_nValue = 0;
    int32_t m_nDrawGroup = kDefaultDrawGroup;
    int32_t m_nHideBackground = 0;
    int32_t m_nViewportWidth = 0;
    int32_t m_nViewportHeight = 0;
    int32_t m_nViewportX = 0;
    int32_t m_nViewportY = 0;
    int32_t m_nInputLayer = 0;
    char m_szFilePath[kPathSize] = {};
};
