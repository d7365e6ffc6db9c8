/*
 * Queues speech-bubble requests and draws them later in a render pass. Add projects a scene node
 * to the screen and stores a record under m_Lock. Render draws the records in the order of the
 * set's comparator, then empties the set and ages the text cache. Each text is laid out once into
 * a texture keyed by the string and reused while it stays in m_Cache. It is drawn as a quad inside
 * a frame built from up to eleven piece textures, which Restrore loads and OnLostDevice drops
 * again.
 */
#include "engine/gui/QelUITalkBalloon.h"

#include <algorithm>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/render/QelRender.h"
#include "platform/render/TextureMips.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/scene/QelSceneNode.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

// The order must match the Piece enum, because m_Frames is indexed by piece value.
const std::array<const char16_t*, QelUITalkBalloon::kPieces> QelUITalkBalloon::kPieceFiles = {
    u"LeftTop.dds", u"Top.dds",        u"RightTop.dds",    u"Left.dds",     u"Center.dds",    u"Right.dds",
    u"LeftBottom.dds", u"Bottom.dds", u"RightBottom.dds", u"LeftTail.dds", u"RightTail.dds",
};

namespace {
constexpr int32_t kLineAdvance = 33 + 6;
bool IsBreak(char16_t c) { return c == u'\n' || c == u'\r'; }
}  // namespace

// owner must be non-null, since its metrics are read here and every later layout and drawing call
// goes through it.
QelUITalkBalloon::QelUITalkBalloon(QelUIFreeTypeNamePad* owner)
    : m_pOwner(owner),
      m_nFontSize(owner->FontSize()),
      m_nWidthEstimate(owner->WidthEstimate()),
      m_nNarrowSpacing(owner->NarrowSpacing()),
      m_nWideSpacing(owner->WideSpacing()) {
    Restrore();
}

// The piece handles are dropped before the cached text textures are released.
QelUITalkBalloon::~QelUITalkBalloon() {
    OnLostDevice();
    ReleaseTextures();
}

void QelUITalkBalloon::OnLostDevice() {
    for (auto& frame : m_Frames) frame.Reset();
}

// Loads the pieces in enum order and stops at the first one that has no texture, so that slot and
// every later slot keep their earlier handle; DrawFrame skips the empty ones.
void QelUITalkBalloon::Restrore() {
    QelFxTxtrMgr* textures = QelFxTxtrMgr::GetInstance();
    for (size_t i = 0; i < kPieces; ++i) {
        QelRscHandle<QelFxTxtr> frame = textures ? textures->LoadTxtr(kPieceFiles[i]) : QelRscHandle<QelFxTxtr>();
        if (!frame || !frame->GetTexture()) {
            QelLogPrintf(u"[QelUITalkBalloon::Restrore] Left Top Texture Load Error");
            break;
        }
        m_Frames[i] = std::move(frame);
    }
    // Both quads start reset; the text quad's colour is set again for each record in
    // DrawTalkBalloon.
    m_TextQuad.Reset();
    m_FrameQuad.Reset();
    m_FrameQuad.SetColour(0xFF000000u);
}

void QelUITalkBalloon::Add(const std::u16string& text, uint32_t colour, QelSceneNode* node, bool keepHeight,
                           QelCamera* camera, uint16_t screenWidth, uint16_t screenHeight, bool sideChoice,
                           int32_t style, bool tail) {
    QelRender* render = QelRender::GetInstance();
    // Nothing is queued without an owner, node, camera or renderer.
    if (!m_pOwner || !node || !camera || !render) return;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    QelBalloonRecord r;
    r.text = text;
    r.colour = colour;
    r.position = node->GetWorldPos();
    // Unless keepHeight is set, the anchor sits 5 units below the node's world position.
    if (!keepHeight) r.position.y -= 5.0f;
    r.billboard = QelBillboardOf(camera);
    const dx::Vector3 eye = camera->GetPosition();
    const dx::Vector3 delta{r.position.x - eye.x, r.position.y - eye.y, r.position.z - eye.z};
    // The camera-to-anchor length, which DrawTalkBalloon passes to BalloonScale.
    r.distance = dx::Vec3Length(&delta);
    // With no device the projection uses this 1x1 viewport, so screenX and screenY then fall in
    // that unit range instead of in pixels.
    Viewport viewport{0, 0, 1, 1, 0.0f, 1.0f};
    if (Device* device = render->GetDevice()) device->GetViewport(&viewport);
    dx::Matrix view;
    camera->GetViewMatrix(&view);
    const dx::Matrix& projection = camera->GetProjMatrix();
    dx::Vector3 screen{};
    dx::Vec3Project(&screen, &r.position, &viewport, &projection, &view, nullptr);
    r.screenX = screen.x;
    r.screenY = screen.y;
    r.tail = tail ? 1 : 0;
    r.sideChoice = sideChoice ? 1 : 0;
    m_Records.insert(std::move(r));
    // Only the last Add's screen size is kept, and GoesLeft reads it for every record at draw
    // time.
    m_nScreenWidth = screenWidth;
    m_nScreenHeight = screenHeight;
}

void QelUITalkBalloon::ClearRecords() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_Records.clear();
}

void QelUITalkBalloon::Render() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    // When there is nothing to draw with, the records are not cleared and stay queued for a later
    // Render.
    if (m_Records.empty() || !m_pOwner || !device) return;
    device->SetTexture(1, nullptr);
    for (const QelBalloonRecord& r : m_Records) DrawTalkBalloon(r);
    // The queue is emptied after drawing, then the cache is aged; DrawTalkBalloon sets the age of
    // each text it drew back to 0.
    ClearRecords();
    AgeTextures();
}

// The scale is distance/820 times a factor that falls from 4 to 1 as d nears 820: d=0 gives 0,
// d=410 gives 0.5 x 2.5 = 1.25, d=820 gives 1, and d=1640 gives 2 x 1 = 2.
float QelUITalkBalloon::BalloonScale(float d) { return d / 820.0f * std::clamp(4.0f - 3.0f * d / 820.0f, 1.0f, 4.0f); }

// The estimate is 42 per character plus 100 per line break, and any break doubles the height.
// "hello" gives 210, so 256 x 64; "hello\nworld" gives 462 + 100 = 562, so 1024 x 128.
std::pair<uint32_t, uint32_t> QelUITalkBalloon::TextureSize(const std::u16string& text) {
    const size_t breaks = size_t(std::count_if(text.begin(), text.end(), IsBreak));
    const uint64_t estimate = 42ull * text.size() + 100ull * breaks;
    const uint32_t rows = breaks ? 2 : 1;
    if (estimate < 64) return {64, 64 * rows};
    if (estimate < 128) return {128, 64 * rows};
    if (estimate < 256) return {256, 64 * rows};
    if (estimate < 512) return {512, 64 * rows};
    if (estimate < 1024) return {1024, 64 * rows};
    if (estimate < 2048) return {1024, 128 * rows};
    return {1024, 512 * rows};
}

// The width a glyph takes during the word check, including the owner's kMarginBack gap; LayoutText
// advances by AdvanceAfter alone.
int32_t QelUITalkBalloon::FullAdvance(char16_t c, const QelGlyphBitmap& glyph) const {
    return m_pOwner->AdvanceAfter(c, glyph) + QelUIFreeTypeNamePad::kMarginBack;
}

// First walks the word from pen x; if the word ends before x reaches kWrapAt, it fits and there is
// no break. Otherwise it keeps adding the rest of the word's width. A word that ends before its
// width reaches kLongWord moves whole to a new line (true). A longer word stays and is cut at
// kWrapAt by LayoutText.
bool QelUITalkBalloon::WordBreaks(const std::u16string& text, size_t i, int32_t x) {
    auto endsWord = [](char16_t c) {
        return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t' || QelUIFreeTypeNamePad::IsWideSpace(c);
    };
    int32_t word = 0;
    size_t j = i;
    bool reached = false;
    for (; j <= text.size(); ++j) {
        const char16_t c = j < text.size() ? text[j] : u'\0';
        if (endsWord(c)) return false;
        // A character without a glyph ends the check with no break.
        const QelGlyphBitmap* glyph = m_pOwner->GetGlyph(c);
        if (!glyph) return false;
        const int32_t advance = FullAdvance(c, *glyph);
        x += advance;
        word += advance;
        if (x >= kWrapAt) {
            reached = true;
            ++j;
            break;
        }
    }
    if (!reached) return false;
    for (; j <= text.size(); ++j) {
        const char16_t c = j < text.size() ? text[j] : u'\0';
        if (endsWord(c) || c == u'\0') return true;
        const QelGlyphBitmap* glyph = m_pOwner->GetGlyph(c);
        // Here a missing glyph counts as the end of the word, so the word wraps.
        if (!glyph) return true;
        word += FullAdvance(c, *glyph);
        if (word >= kLongWord) return false;
    }
    return false;
}

QelUITalkBalloon::Layout QelUITalkBalloon::LayoutText(const std::u16string& text, Texture* texture, int32_t width,
                                                      int32_t height) {
    QelUIFontMgr* fonts = QelUIFontMgr::GetInstance();
    const int32_t language = fonts ? fonts->GetLanguage() : 0;
    // In these languages no word check is made, and lines break wherever a glyph passes kWrapAt.
    const bool breaksAnywhere = language == 1 || language == 3 || language == 4;
    Layout out;
    // The pen starts at x=2, y=1; newLine returns x to 2 and moves y down by kLineAdvance.
    int32_t x = 2, y = 1;
    out.lines = 1;
    auto newLine = [&] {
        x = 2;
        y += kLineAdvance;
        ++out.lines;
    };
    // The text is laid out with its terminating zero, as the word check sees it.
    for (size_t i = 0; i <= text.size(); ++i) {
        const char16_t c = i < text.size() ? text[i] : u'\0';
        if (c == u' ' || c == u'\t') {
            x += m_pOwner->SpaceAdvance(false);
        } else if (IsBreak(c)) {
            newLine();
        } else if (c == u'\0') {
        } else if (QelUIFreeTypeNamePad::IsWideSpace(c)) {
            x += m_pOwner->SpaceAdvance(true);
        } else {
            if (!breaksAnywhere && WordBreaks(text, i, x)) newLine();
            const QelGlyphBitmap* glyph = m_pOwner->GetGlyph(c);
            // Characters without a glyph take no space.
            if (!glyph) continue;
            // With a null texture this only measures, which DrawTalkBalloon uses to size the
            // texture before creating it.
            if (texture) m_pOwner->CopyCharTexData(*glyph, x, y, texture, width, height);
            x += m_pOwner->AdvanceAfter(c, *glyph);
            out.textWidth = std::max(out.textWidth, x);
            // The line wraps after the glyph that reaches kWrapAt, so a line can end just past it.
            if (x >= kWrapAt) newLine();
        }
    }
    // A last line with any pen movement adds a full line advance; text that ends in a break does
    // not count the empty line after it.
    out.textHeight = x > 2 ? y + kLineAdvance : y;
    return out;
}

// With sideChoice the bubble goes left from 30% of the screen width onward, otherwise only past
// 70%. On a 1000-wide screen, screenX 500 goes left only with sideChoice.
bool QelUITalkBalloon::GoesLeft(const QelBalloonRecord& r) const {
    const float W = float(m_nScreenWidth);
    return r.sideChoice ? r.screenX >= 0.3f * W : r.screenX > 0.7f * W;
}

void QelUITalkBalloon::DrawTalkBalloon(const QelBalloonRecord& r) {
    static constexpr char16_t kFunction[] = u"QelLib::QelUITalkBalloon::_DrawTalkBalloon";
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    if (!device) return;
    const float s = BalloonScale(r.distance);
    const dx::Matrix world = QelOverlayMatrix(s, s, s, r.billboard, r.position);
    m_TextQuad.SetColour(r.colour | 0xFF000000u);
    // The cache key is the text alone, so the same text in another colour reuses the texture;
    // colour comes from the quad.
    auto it = m_Cache.find(r.text);
    if (it == m_Cache.end()) {
        auto [W, H] = TextureSize(r.text);
        // Keep the table's size when the text fits it; otherwise the smallest power of two
        // rows that holds every line (at most 1024), so that no line is lost.
        const Layout measured = LayoutText(r.text, nullptr, int32_t(W), int32_t(H));
        while (uint32_t(measured.textHeight) > H && H < 1024) H *= 2;
        Texture* texture = m_pOwner->CreateTextTexture(W, H, kFunction, u"QelUITalkBalloon::_DrawTalkBalloon] LockRect Fail",
                                                      u"QelUITalkBalloon::_DrawTalkBalloon] UnlockRect Fail");
        if (!texture) return;
        const Layout laid = LayoutText(r.text, texture, int32_t(W), int32_t(H));
        GenerateMipSubLevels(texture);
        // Stores the final texture size, after any height doubling, and the text size from the
        // pass that drew into it.
        it = m_Cache.emplace(r.text, QelTextTexture{0.0f, texture, int32_t(W), int32_t(H), laid.textWidth, laid.textHeight})
                 .first;
    }
    QelTextTexture& entry = it->second;
    entry.age = 0.0f;
    const float W = float(entry.width), H = float(entry.height), w = float(entry.textWidth), t = float(entry.textHeight);
    const bool left = GoesLeft(r);
    // The bubble is pushed sideways by its half-width plus 12.6 units, to the left or right of the
    // anchor.
    const float shiftX = (w * kUnit + 12.6f) * (left ? -1.0f : 1.0f), shiftY = 2.0f;
    DrawFrame(w, t, shiftX, shiftY, r.tail != 0, left, world);
    const float k = kUnit;
    // The quad spans 2W x 2H texels at kUnit each, so the used w x t texels land exactly on the
    // frame's -a..a and -b..b. With w=100 and W=256, x runs from -5 to 20.6, and the first 100
    // texels cover -5..5.
    m_TextQuad.SetRect((W - w) * k - W * k + shiftX, (W - w) * k + W * k + shiftX, -H * k - (H - t) * k + shiftY,
                       t * k + shiftY);
    QelDrawOverlayQuad(device, entry.texture, world, m_TextQuad);
}

void QelUITalkBalloon::DrawFrame(float w, float t, float sx, float sy, bool tail, bool left, const dx::Matrix& world) {
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    if (!device) return;
    // a and b are the half-extents of the text box, and the corners and edges sit outside it at
    // border width e. The tail goes on the side facing the anchor, so a bubble pushed right gets
    // it on its left. That side's edge stops e short of the top, and the tail piece, 2e wide and e
    // tall, fills the gap.
    const float a = w * kUnit, b = t * kUnit, e = kBorder;
    const bool tailOnLeft = tail && !left, tailOnRight = tail && left;
    struct PieceRect {
        int piece;
        float x0, x1, y0, y1;
    };
    std::vector<PieceRect> pieces = {
        {kLeftTop, -a - e, -a, b, b + e},
        {kRightTop, a, a + e, b, b + e},
        {kLeftBottom, -a - e, -a, -b - e, -b},
        {kRightBottom, a, a + e, -b - e, -b},
        {kTop, -a, a, b, b + e},
        {kBottom, -a, a, -b - e, -b},
        {kLeft, -a - e, -a, -b, tailOnLeft ? b - e : b},
        {kRight, a, a + e, -b, tailOnRight ? b - e : b},
        {kCenter, -a, a, -b, b},
    };
    if (tailOnLeft) pieces.push_back({kLeftTail, -a - 2.0f * e, -a, b - e, b});
    if (tailOnRight) pieces.push_back({kRightTail, a, a + 2.0f * e, b - e, b});
    for (const PieceRect& p : pieces) {
        const QelRscHandle<QelFxTxtr>& frame = m_Frames[size_t(p.piece)];
        // Pieces that failed to load are skipped.
        if (!frame || !frame->GetTexture()) continue;
        m_FrameQuad.SetRect(p.x0 + sx, p.x1 + sx, p.y0 + sy, p.y1 + sy);
        QelDrawOverlayQuad(device, frame->GetTexture(), world, m_FrameQuad);
    }
}
