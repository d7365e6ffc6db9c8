#pragma once
// The hit frames of the characters' animations, per tribe: which animation file has hits at
// which frames. Read from a brace-structured script ("vdisk root\sync\character.syn" of
// "Script.mvd"): "tribe" blocks with an "index" and "animation" blocks, each with a "file"
// and "hit" frames. The game object keeps the one list; the zone loads it when the local
// character starts and empties it when it leaves.
//
// The reader never stops on a malformed line: it writes " File : %s Line : %d : %s" to the
// engine log and goes on with the next line.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/string/MoString.h"

class MoVDFile;

// Tokens of a text: non-empty stretches between runs of delimiters. With a limit, once that
// many tokens are counted the rest of the text (from the current token on) is the last
// token; limit 1 gives the first word and the rest.
std::vector<MoString> SplitText(const MoString& text, const MoString& delimiters, size_t limit);

struct QelEffectAnimation {
    // In script order, duplicates kept.
    std::vector<uint16_t> hits;
};

struct QelEffectTribe {
    // The first block of a file name wins.
    std::map<MoString, std::unique_ptr<QelEffectAnimation>> animations;
};

class QelEffectList {
public:
    // The most characters a line keeps; the rest of a longer line is read as the next line.
    static constexpr size_t kMaxLine = 4095;

    QelEffectList() = default;
    ~QelEffectList() { Clear(); }
    QelEffectList(const QelEffectList&) = delete;
    QelEffectList& operator=(const QelEffectList&) = delete;

    // Reads the script from the virtual disk, or without one as a plain file ("rb"); the
    // tribes already present keep their records. Nothing happens when it cannot be read.
    void Load(const MoString& path, MoVDFile* disk);
    // Reads a script's bytes (UTF-16, little-endian, with or without its byte-order mark).
    void LoadBytes(const MoString& name, const uint8_t* data, size_t size);
    void Clear() { m_Tribes.clear(); }

    // The tribe of a number, or null.
    const QelEffectTribe* FindTribe(int32_t number) const;
    size_t GetTribeCount() const { return m_Tribes.size(); }
    const std::map<int32_t, std::unique_ptr<QelEffectTribe>>& GetTribes() const { return m_Tribes; }
    // What the last load reported, with the line numbers, in order (each also in the log).
    struct ReportLine {
        int32_t line;
        MoString message;
    };
    const std::vector<ReportLine>& GetReports() const { return m_Reports; }

private:
    void RunLine(const MoString& line);
    void Report(const char16_t* message);

    std::map<int32_t, std::unique_ptr<QelEffectTribe>> m_Tribes;
    MoString m_strScriptName;
    int32_t m_nLine = 0;
    int32_t m_nLevel = 0;
    bool m_bExpectBrace = false;
    std::unique_ptr<QelEffectTribe> m_pTribe;
    int32_t m_nTribeNumber = 0;
    MoString m_strFileName;
    std::unique_ptr<QelEffectAnimation> m_pAnimation;
    std::vector<ReportLine> m_Reports;
};
