#pragma once
// One interface movie of a world's movie slots: its lock, its state and its display
// settings. A movie is made in state 3 (not loaded); a successful Load makes it 2 (loaded);
// the world's ReleaseFlash puts a loaded one back to 3, and the world's next advance pass
// deletes every movie in state 3 and frees its slot.
//
// Every operation but the two plain setters (SetDrawGroup, SetInputLayer) takes the
// movie's lock and does its work only while the movie is loaded; Load and Unload run in
// any state. What a loaded movie does reaches its movie root, which the movie player gives
// it; a movie without one answers as a movie that is not loaded: an empty text from Invoke
// and InvokeArgs, "undefined" from GetString, false from IsAvailable and the setters of
// variables, nothing from the others.
//
// All movie work runs on the main thread; the lock keeps a movie whole while the movie
// player's own threads reach it.
#include <cstdint>
#include <string>

#include "common/thread/QelThreadLock.h"

class QelActionScriptCallback;
class GmvLoader;

class QelFlashMovie {
public:
    enum State : int32_t { kLoaded = 2, kNotLoaded = 3 };
    static constexpr size_t kPathSize = 256;
    static constexpr int32_t kDefaultDrawGroup = 1;

    QelFlashMovie();
    QelFlashMovie(const QelFlashMovie&) = delete;
    QelFlashMovie& operator=(const QelFlashMovie&) = delete;

    // The operations in their slot order.
    // The ActionScript function at the path, called without arguments; its result as text.
    virtual std::string Invoke(const char* path);
    // The same with arguments given by the pattern ("%d,%ls,%b"), which the movie root reads.
    virtual std::string InvokeArgs(const char* path, const char* pattern, ...);
    // The offset of the movie's viewport.
    virtual void SetPosition(int32_t x, int32_t y);
    virtual void SetHideBackground(int32_t flag);
    // The movie root gets the keyboard focus.
    virtual void SetFocus();
    // The display pass that draws the movie; kept in any state.
    virtual void SetDrawGroup(int32_t group);
    // 0 or 1: layer 1 sees the mouse first; kept in any state.
    virtual void SetInputLayer(int32_t layer);
    // Whether the movie knows the path.
    virtual bool IsAvailable(const char* path);
    virtual bool SetString(const char* path, const char* text);
    virtual bool SetWideString(const char* path, const char16_t* text);
    virtual std::string GetString(const char* path);
    virtual void SetScaleMode(int32_t mode);
    // Advances the movie by the time since its last advance; `now` becomes the last advance.
    virtual void Advance(uint32_t now, uint32_t ignored);
    // Takes the lock, unloads, and lets the lock go.
    virtual ~QelFlashMovie();
    // Loads the movie file at the path through the loader; false, still not loaded, when
    // there is no loader or path.
    virtual bool Load(GmvLoader* loader, const char* path, bool giveFocus);
    virtual void NotifyMouse(int32_t x, int32_t y, uint32_t buttons);
    virtual void Display();
    // Lets the movie go and forgets its path.
    virtual void Unload();

    int32_t GetState() const { return m_nState; }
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

    // The world's ReleaseFlash: a loaded movie is marked for deletion.
    void MarkForRelease();

protected:
    int32_t m_nState = kNotLoaded;
    QelThreadLock m_Lock;
    QelActionScriptCallback* m_pCommandHandler = nullptr;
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
