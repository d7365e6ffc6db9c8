/*
 * Parses a UTF-16LE effect script into tribes keyed by their index number. Each tribe holds
 * animations keyed by file name, each with a list of 16-bit hit values. Parsing is a state machine
 * over levels 0 (outside), 1 (in a tribe) and 2 (in an animation), plus a flag that demands "{" on
 * the next line. A block is stored only at its closing brace. Errors are logged with the script
 * name and line number, kept in m_Reports, and never stop the parse.
 */
#include "game/character/QelEffectList.h"

#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "engine/resource/QelRscMgr.h"
#include "platform/text/WideString.h"

namespace {

const MoString kDelimiters = u" \t\n";

}  // namespace

// Runs of delimiters separate the tokens. Once limit tokens exist, the remaining text becomes one
// last token, so "hit 3  4" with limit 1 gives "hit" and "3  4". A limit of 0 splits fully, and
// text of only delimiters gives nothing.
std::vector<MoString> SplitText(const MoString& text, const MoString& delimiters, size_t limit) {
    std::vector<MoString> tokens;
    size_t start = text.find_first_not_of(delimiters);
    while (start != MoString::npos) {
        const size_t end = text.find_first_of(delimiters, start);
        if (end == MoString::npos || (limit != 0 && tokens.size() == limit)) {
            tokens.push_back(text.substr(start));
            break;
        }
        tokens.push_back(text.substr(start, end - start));
        start = text.find_first_not_of(delimiters, end);
    }
    return tokens;
}

void QelEffectList::Load(const MoString& path, MoVDFile* disk) {
    MoMappedFile file;
    // With an archive the path is resolved inside it; without one the file is opened from the file
    // system.
    const bool opened = disk ? QelRscMgr::OpenFileInDir(path, disk, file) : file.Open(path, u"rb");
    if (!opened) return;
    LoadBytes(path, file.GetData(), file.GetSize());
    file.Close();
}

// Only the parse state is reset; m_Tribes is kept, so loading again adds tribes, and a number
// already present keeps its first tribe.
void QelEffectList::LoadBytes(const MoString& name, const uint8_t* data, size_t size) {
    m_strScriptName = name;
    m_nLine = 0;
    m_nLevel = 0;
    m_bExpectBrace = false;
    m_pTribe.reset();
    m_nTribeNumber = 0;
    m_strFileName.clear();
    m_pAnimation.reset();
    m_Reports.clear();
    if (!data) return;
    // An odd trailing byte is ignored, and a leading byte-order mark is skipped.
    const size_t units = size / 2;
    size_t at = 0;
    auto unit = [&](size_t i) { return char16_t(data[2 * i] | (data[2 * i + 1] << 8)); };
    if (units > 0 && unit(0) == 0xFEFF) at = 1;
    while (at < units) {
        // A line ends at a line feed, a zero or 0xFFFF, and holds at most kMaxLine units.
        MoString line;
        // A line longer than kMaxLine is cut, and its remainder is read and counted as the next
        // line.
        while (at < units && line.size() < kMaxLine) {
            const char16_t c = unit(at++);
            if (c == u'\n' || c == 0 || c == 0xFFFF) break;
            line.push_back(c);
        }
        ++m_nLine;
        TrimWhitespace(line);
        if (line.empty() || line.compare(0, 2, u"//") == 0) continue;
        // Whatever follows "tribe" or "animation" is consumed as the brace, even when it is
        // reported as wrong.
        if (m_bExpectBrace) {
            m_bExpectBrace = false;
            if (line != u"{") Report(u"Wrong open brace");
            continue;
        }
        RunLine(line);
    }
}

void QelEffectList::Report(const char16_t* message) {
    QelLogPrintf(u" File : %s Line : %d : %s", m_strScriptName, m_nLine, MoString(message));
    m_Reports.push_back({m_nLine, message});
}

void QelEffectList::RunLine(const MoString& line) {
    if (m_nLevel == 0) {
        if (line == u"}") {
            Report(u"Unexpected close brace");
            return;
        }
        // Any other non-brace line is reported but still opens a tribe.
        if (line != u"tribe") Report(u"Bad Command");
        m_pTribe = std::make_unique<QelEffectTribe>();
        m_nLevel = 1;
        m_bExpectBrace = true;
        return;
    }
    if (line == u"}") {
        if (m_nLevel == 1) {
            // A tribe without an index line is stored under 0, and a duplicate number is
            // discarded.
            if (m_pTribe && !m_Tribes.count(m_nTribeNumber)) m_Tribes[m_nTribeNumber] = std::move(m_pTribe);
            m_pTribe.reset();
            m_nTribeNumber = 0;
            m_nLevel = 0;
        } else {
            // An animation without a file line is stored under an empty name, and a name already
            // present is dropped.
            if (m_pTribe && m_pAnimation && !m_pTribe->animations.count(m_strFileName))
                m_pTribe->animations[m_strFileName] = std::move(m_pAnimation);
            m_pAnimation.reset();
            m_strFileName.clear();
            m_nLevel = 1;
        }
        return;
    }
    const std::vector<MoString> parts = SplitText(line, kDelimiters, 1);
    const MoString& command = parts[0];
    const bool hasRest = parts.size() > 1;
    if (m_nLevel == 1) {
        if (command == u"index") {
            if (!hasRest) {
                Report(u"No Proto Number");
                return;
            }
            // Read as a 64-bit value and kept as its low 32 bits.
            m_nTribeNumber = int32_t(uint32_t(plat::u16toi64(parts[1].c_str())));
        } else if (command == u"animation") {
            m_pAnimation = std::make_unique<QelEffectAnimation>();
            m_nLevel = 2;
            m_bExpectBrace = true;
        } else {
            Report(u"Bad Command");
        }
        return;
    }
    if (!hasRest) {
        Report(u"No data. Plz enter the data");
        return;
    }
    if (command == u"file") {
        m_strFileName = parts[1];
    } else if (command == u"hit") {
        // Each hit is read as an integer and cut to 16 bits; all words after "hit" are added.
        for (const MoString& word : SplitText(parts[1], kDelimiters, 0))
            if (m_pAnimation) m_pAnimation->hits.push_back(uint16_t(plat::u16toi(word.c_str())));
    } else {
        Report(u"Bad Command");
    }
}

const QelEffectTribe* QelEffectList::FindTribe(int32_t number) const {
    const auto it = m_Tribes.find(number);
    return it == m_Tribes.end() ? nullptr : it->second.get();
}
