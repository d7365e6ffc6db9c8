#pragma once
// A control that owns child controls in five layers and passes drawing, device loss and
// input down to them. Within a layer the first element is the topmost: drawn last, asked
// first.
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "engine/gui/QelControl.h"

class QelUILayer {
public:
    QelUILayer() = default;
    virtual ~QelUILayer() { m_List.clear(); }
    std::list<QelControl*>& Elements() { return m_List; }
    bool Holds(const QelControl* c) const;
    bool Unlink(const QelControl* c);

private:
    std::list<QelControl*> m_List;
};

class QelUIContainer : public QelControl {
public:
    static constexpr int32_t kFirstLayer = 1;
    static constexpr int32_t kLastLayer = 5;
    static constexpr int32_t kDefaultLayer = 4;
    static constexpr int32_t kNoAlignment = 17;
    static constexpr int32_t S_OK = 0;
    static constexpr int32_t E_FAIL = int32_t(0x80004005u);

    enum FadeMode : uint32_t { kFadeNone = 0, kFadeIn = 1, kFadeOut = 2 };

    QelUIContainer();
    ~QelUIContainer() override;

    void Render(plat::d3d::Device* device) override;
    void OnLostDevice() override;
    void OnResetDevice() override;
    void MoveBy(int32_t dx, int32_t dy) override;
    bool OnMessage(HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    bool OnLButtonDown(uintptr_t wparam, int32_t x, int32_t y) override;
    bool OnLButtonUp(uintptr_t wparam, int32_t x, int32_t y) override;
    bool OnMouseMove(uintptr_t wparam, int32_t x, int32_t y) override;
    void SetPosition(int32_t x, int32_t y) override;
    void SetFocus() override;
    void KillFocus() override;
    // 46
    virtual void BringToFront(QelControl* child);

    int32_t AddChild(QelControl* child);
    int32_t RemoveChild(QelControl* child);
    QelControl* FindChildByName(const std::u16string& name, bool descend) const;
    QelControl* DetachChildByName(const std::u16string& name);
    void DeleteAllChildren();
    void SetLayer(int32_t layer);
    int32_t GetLayer() const { return m_nLayer; }
    void StartFadeIn(uint32_t durationMs);
    // A fade-out toward the target alpha (the fade step hides the container at its end).
    void StartFade(FadeMode mode, uint32_t durationMs);
    void SetAlpha(uint32_t value) { m_nAlpha = value > 255 ? 255 : value; }
    void SetTargetAlpha(uint32_t value) { m_nTargetAlpha = value > 255 ? 255 : value; }
    uint32_t GetAlpha() const { return m_nAlpha; }
    uint32_t GetFadeMode() const { return m_nFadeMode; }
    bool IsFadeOutFinished() const { return m_bFadeOutFinished != 0; }
    void SetAlignment(int32_t code) { m_nAlignment = code; }
    // The point the alignment code gives for the container at (x, y).
    void Align(int32_t* x, int32_t* y) const;
    void SetDragRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        m_DragRect = {left, top, right, bottom};
    }
    const RECT& GetDragRect() const { return m_DragRect; }
    void SetClaimsPointer(bool on) { m_bClaimsPointer = on ? 1 : 0; }
    const std::vector<QelControl*>& Children() const { return m_Children; }
    QelUILayer* Layer(int32_t number) const;
    QelControl* GetFocusedChild() const { return m_pFocusedChild; }

protected:
    // The fade step that drawing runs.
    void StepFade();
    // Every child of every layer, layers ascending, each front to back.
    template <class F>
    void ForEachLayered(F&& f) {
        for (auto& [number, layer] : m_Layers)
            for (QelControl* c : layer->Elements()) f(c);
    }

    int32_t m_nLayer = kDefaultLayer;
    std::vector<QelControl*> m_Children;
    std::map<int32_t, std::unique_ptr<QelUILayer>> m_Layers;
    int32_t m_nAlignment = kNoAlignment;
    QelControl* m_pFocusedChild = nullptr;
    uint8_t m_bClaimsPointer = 1;
    RECT m_DragRect{0, 0, 0, 0};
    uint32_t m_nFadeMode = kFadeNone;
    uint32_t m_nFadeLastTick = 0;
    uint32_t m_nFadeDuration = 0;
    uint32_t m_nFadeElapsed = 0;
    uint32_t m_nAlpha = 255;
    uint32_t m_nTargetAlpha = 255;
    uint8_t m_bFadeOutFinished = 0;
};
