/*
 * Keeps Direct3DX fonts in a vector of nodes, one per face, height and weight, and a node's
 * position is its font index. It also holds program-wide state (the default face and a font map)
 * in a mutex-guarded static that outlives any manager. GetFontIndex finds or creates a node.
 * SetDefaultFont also makes that node's font current, and the destructor releases every node's
 * font. ReadFontFile loads a font file whole and undoes the XOR of ".ttx" files.
 */
#include "engine/gui/QelUIFontMgr.h"

#include <algorithm>
#include <mutex>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/render/QelRender.h"
#include "platform/fs/File.h"
#include "platform/text/CodePage.h"

namespace {

// Every member is touched only with the mutex held; defaultFaceAnsi caches defaultFace in the ANSI
// code page for GetFontMap.
struct ProgramFontState {
    std::mutex mutex;
    std::u16string defaultFace;  // 31 characters at most
    std::string defaultFaceAnsi;
    std::map<std::string, std::string> fontMap;
};

// A function-local static, built on first use and shared by every manager and by the static
// methods.
ProgramFontState& State() {
    static ProgramFontState state;
    return state;
}

// Faces are stored and compared at kFaceChars (31) characters, so faces differing only after the
// 31st character are treated as the same.
std::u16string Cut(const std::u16string& face) { return face.substr(0, QelUIFontMgr::kFaceChars); }

}  // namespace

// Constructing makes this object the one GetInstance answers; the destructor withdraws it.
QelUIFontMgr::QelUIFontMgr() { QelSingletonPointer<QelUIFontMgr>::Publish(this); }

QelUIFontMgr::~QelUIFontMgr() {
    // The nodes own their fonts: each is released once.
    for (FontNode& node : m_Nodes) {
        if (node.font) {
            node.font->Release();
            node.font = nullptr;
        }
        // Logged once per node, even when its font was already null.
        QelLogPrintf(u"[QelUIFontMgr::~QelUIFontMgr] Font Release");
    }
    m_Nodes.clear();
    m_pCurrentFont = nullptr;
    QelSingletonPointer<QelUIFontMgr>::Withdraw(this);
}

QelUIFontMgr* QelUIFontMgr::GetInstance() { return QelSingletonPointer<QelUIFontMgr>::Get(); }

bool QelUIFontMgr::CreateD3DFontNode(const std::u16string& face, int32_t height, int32_t weight, uint32_t variant) {
    QelRender* render = QelRender::GetInstance();
    if (!render) {
        QelLogPrintf(u"[QelUIFontMgr::CreateD3DFontNode] pRender is NULL");
        return false;
    }
    plat::d3d::Device* device = render->GetDevice();
    if (!device) {
        QelLogPrintf(u"[QelUIFontMgr::CreateD3DFontNode] pDevice is NULL");
        return false;
    }
    // The device lock covers both creation attempts and is released when lock leaves scope.
    QelAutoLock lock(render->GetDeviceLock(), __FILE__, __LINE__);
    plat::d3dx::Font* font = nullptr;
    using namespace plat::d3dx;
    // ClearType quality is tried first and anti-aliased quality only if that fails; the call fails
    // only when both do.
    if (plat::d3d::Failed(D3DXCreateFontW(device, height, 0, uint32_t(weight), 0, false, DEFAULT_CHARSET,
                                          OUT_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, face.c_str(), &font)) &&
        plat::d3d::Failed(D3DXCreateFontW(device, height, 0, uint32_t(weight), 0, false, DEFAULT_CHARSET,
                                          OUT_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, face.c_str(), &font))) {
        QelLogPrintf(u"[QelUIFontMgr::CreateD3DFontNode] Failed D3DXCreateFont");
        return false;
    }
    // Nodes made here always have width 0 and keep the face cut to 31 characters.
    m_Nodes.push_back(FontNode{font, Cut(face), height, 0, weight, variant});
    return true;
}

int32_t QelUIFontMgr::GetFontIndex(const std::u16string& face, int32_t height, int32_t weight) {
    const std::u16string cut = Cut(face);
    for (size_t i = 0; i < m_Nodes.size(); ++i) {
        const FontNode& n = m_Nodes[i];
        // Only width-0, variant-0 nodes match, which is what GetFontIndex itself creates.
        if (n.face == cut && n.height == height && n.width == 0 && n.weight == weight && n.variant == 0)
            return int32_t(i);
    }
    if (CreateD3DFontNode(face, height, weight, 0)) return int32_t(m_Nodes.size()) - 1;
    // When creation fails, the first node holding the current font or the same face is taken. Any
    // node with the requested height overrides it, and the last such node wins; with no nodes the
    // answer is -1.
    int32_t candidate = -1;
    for (size_t i = 0; i < m_Nodes.size(); ++i) {
        const FontNode& n = m_Nodes[i];
        if (candidate < 0 && ((m_pCurrentFont && n.font == m_pCurrentFont) || n.face == cut)) candidate = int32_t(i);
        if (n.height == height) candidate = int32_t(i);
    }
    return candidate;
}

plat::d3dx::Font* QelUIFontMgr::GetFont(int32_t index) const {
    if (index < 0 || size_t(index) >= m_Nodes.size()) return nullptr;
    return m_Nodes[size_t(index)].font;
}

bool QelUIFontMgr::SetDefaultFont(const std::u16string& face, int32_t height, int32_t weight) {
    const int32_t index = GetFontIndex(face, height, weight);
    if (index < 0) return false;
    m_pCurrentFont = m_Nodes[size_t(index)].font;
    std::lock_guard guard(State().mutex);
    State().defaultFace = Cut(face);
    return true;
}

void QelUIFontMgr::SetDefaultFontName(const std::u16string& face) {
    // An over-long face is logged, then stored cut to 31 characters all the same.
    if (face.size() > kFaceChars)
        QelLogWriteError(u"QelLib::QelUIFontMgr::SetDefaultFontName", 273,
                         FormatString(u"Buffer Over Run !! SetDefaultFontName %s", face));
    std::lock_guard guard(State().mutex);
    State().defaultFace = Cut(face);
}

std::u16string QelUIFontMgr::GetDefaultFontName() {
    std::lock_guard guard(State().mutex);
    return State().defaultFace;
}

std::string QelUIFontMgr::GetFontMap(const std::string& key) {
    std::unique_lock guard(State().mutex);
    auto it = State().fontMap.find(key);
    if (it != State().fontMap.end()) return it->second;
    // A missing key falls back to the default face, converted to the ANSI code page once and then
    // reused from the cache.
    if (State().defaultFaceAnsi.empty() && !State().defaultFace.empty()) {
        auto ansi = plat::WideToMultiByte(plat::GetACP(), State().defaultFace);
        if (!ansi) {
            // The mutex is released before logging; a failed conversion returns an empty string
            // and leaves the cache empty, so the next call tries again.
            guard.unlock();
            QelLogWriteError(u"QelLib::QelUIFontMgr::GetFontMap", 258, u"WideCharToMultiByte Error");
            return "";
        }
        State().defaultFaceAnsi = *ansi;
    }
    return State().defaultFaceAnsi;
}

void QelUIFontMgr::AddFontMap(const std::string& key, const std::string& face) {
    std::lock_guard guard(State().mutex);
    // emplace keeps an existing entry, so the first face added for a key wins.
    State().fontMap.emplace(key, face);
}

void QelUIFontMgr::ResetProgramState() {
    std::lock_guard guard(State().mutex);
    State().defaultFace.clear();
    State().defaultFaceAnsi.clear();
    State().fontMap.clear();
}

void QelUIFontMgr::OnLostDevice() {
    for (FontNode& n : m_Nodes)
        if (n.font) n.font->OnLostDevice();
}

void QelUIFontMgr::OnResetDevice() {
    for (FontNode& n : m_Nodes)
        if (n.font) n.font->OnResetDevice();
}

void QelUIFontMgr::ScrambleFontBytes(std::vector<uint8_t>& bytes) {
    // Each whole 4-byte word is XORed with kFontKey's bytes, least significant first. Up to 3
    // trailing bytes stay unchanged, and applying it twice restores the input.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        bytes[i] ^= uint8_t(kFontKey);
        bytes[i + 1] ^= uint8_t(kFontKey >> 8);
        bytes[i + 2] ^= uint8_t(kFontKey >> 16);
        bytes[i + 3] ^= uint8_t(kFontKey >> 24);
    }
}

std::vector<uint8_t> QelUIFontMgr::ReadFontFile(const std::u16string& path) {
    plat::File file;
    if (!file.Open(path, "rb")) return {};
    // A file that cannot be measured or read whole gives nothing, never a half-set buffer.
    if (!file.Seek(0, plat::kSeekEnd)) return {};
    const int64_t length = file.Tell();
    if (length <= 0 || !file.Seek(0, plat::kSeekSet)) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (file.Read(bytes.data(), 1, bytes.size()) != bytes.size()) return {};
    file.Close();
    std::u16string extension;
    // Paths over 1024 characters get no extension and are never unscrambled.
    if (path.size() <= 1024) {
        const size_t slash = path.find_last_of(u"\\/");
        const size_t dot = path.find_last_of(u'.');
        // A dot counts only after the last slash or backslash, so "dir.v/font" has no extension.
        if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) extension = path.substr(dot);
    }
    // Only ASCII A–Z are lowered, so ".TTX" matches too.
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (extension == u".ttx") ScrambleFontBytes(bytes);
    return bytes;
}
