#pragma once
// The single owner of the helper library's fonts that the engine draws world text with:
// one font per face, height and weight, handed out by index; the default font and face;
// the font map that turns the interface movies' font keys into installed faces; and the
// language code that chooses the fonts. Beside it: the reading of the scrambled ".ttx" font
// files of the name pads.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/render/D3DXFont.h"

class QelUIFontMgr {
public:
    static constexpr size_t kFaceChars = 31;
    // Every whole 32-bit little-endian word of a ".ttx" file is combined with this key.
    static constexpr uint32_t kFontKey = 0x5A1B2D4F;

    struct FontNode {
        plat::d3dx::Font* font = nullptr;
        std::u16string face;  // at most 31 characters
        int32_t height = 0;
        uint32_t width = 0;
        int32_t weight = 0;
        uint32_t variant = 0;
    };

    QelUIFontMgr();
    virtual ~QelUIFontMgr();
    QelUIFontMgr(const QelUIFontMgr&) = delete;
    QelUIFontMgr& operator=(const QelUIFontMgr&) = delete;
    static QelUIFontMgr* GetInstance();

    bool CreateD3DFontNode(const std::u16string& face, int32_t height, int32_t weight, uint32_t variant);
    int32_t GetFontIndex(const std::u16string& face, int32_t height, int32_t weight);
    plat::d3dx::Font* GetFont(int32_t index) const;
    bool SetDefaultFont(const std::u16string& face, int32_t height, int32_t weight);
    void SetDefaultFontName(const std::u16string& face);
    plat::d3dx::Font* GetCurrentFont() const { return m_pCurrentFont; }
    const std::vector<FontNode>& Nodes() const { return m_Nodes; }
    void OnLostDevice();
    void OnResetDevice();
    int32_t GetLanguage() const { return m_nLanguage; }
    void SetLanguage(int32_t code) { m_nLanguage = code; }

    // The program-wide default face and font map (they outlive the manager, as the client
    // properties fill them).
    static std::u16string GetDefaultFontName();
    static std::string GetFontMap(const std::string& key);
    static void AddFontMap(const std::string& key, const std::string& face);
    // Forgets the font map and the default face (for tests and a new start).
    static void ResetProgramState();

    // The whole file; ".ttx" files (extension compared in lower case) unscrambled. Empty
    // when the file cannot be opened, measured or read whole.
    static std::vector<uint8_t> ReadFontFile(const std::u16string& path);
    // The ".ttx" scrambling: combining twice gives the bytes back.
    static void ScrambleFontBytes(std::vector<uint8_t>& bytes);

private:
    std::vector<FontNode> m_Nodes;
    plat::d3dx::Font* m_pCurrentFont = nullptr;
    int32_t m_nLanguage = 0;
};
