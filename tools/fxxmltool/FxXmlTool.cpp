/*
 * Implements the fxxmltool command: it reads a file, decodes its bytes to UTF-16 text, parses that
 * with FxXMLDoc and prints the element tree as indented lines. RunFxXmlTool checks the arguments
 * and fills out or err. DumpElements walks the tree recursively, and Quoted turns attribute values
 * and texts into escaped, double-quoted UTF-8.
 */
#include "fxxmltool/FxXmlTool.h"

#include <cstdio>

#include "engine/fx/FxXMLDecodeText.h"
#include "engine/fx/FxXMLDoc.h"
#include "platform/text/Unicode.h"
#include "toolsupport/ToolFiles.h"

namespace fxxmltool {
namespace {

const char kUsage[] =
    "usage: fxxmltool dump FILE\n"
    "  dump FILE   parse the effect definition text in FILE and list its elements, one a\n"
    "              line, indented two spaces per level: name, attributes as name=\"value\",\n"
    "              then the text in double quotes\n"
    "exit codes: 0 listed, 1 the file cannot be read or parsed, 2 bad command line\n";

std::string Quoted(std::u16string_view text) {
    std::string s = "\"";
    // Escaping works on the UTF-8 bytes, so bytes from 0x80 up (the pieces of multi-byte
    // characters) pass through unchanged. Other bytes below 0x20, and 0x7F, become \xNN.
    for (char c : plat::Utf16ToUtf8Lossy(text)) {
        switch (c) {
        case '"':
            s += "\\\"";
            break;
        case '\\':
            s += "\\\\";
            break;
        case '\n':
            s += "\\n";
            break;
        case '\r':
            s += "\\r";
            break;
        case '\t':
            s += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
                s += buf;
            } else {
                s += c;
            }
        }
    }
    return s + "\"";
}

}  // namespace

std::string DumpElements(const FxXMLNode& parent, int level) {
    std::string out;
    // Depth first: each element's line is followed by its children's lines, one level deeper,
    // before its next sibling.
    for (const FxXMLNode* e = parent.GetFirstChild(); e; e = parent.NextChild(e)) {
        out += std::string(size_t(level) * 2, ' ') + plat::Utf16ToUtf8Lossy(e->GetName());
        for (const FxXMLAttribute* a = e->GetFirstAttribute(); a; a = a->m_pNext)
            out += " " + plat::Utf16ToUtf8Lossy(a->m_strName) + "=" + Quoted(a->m_strValue);
        if (!e->GetText().empty()) out += " " + Quoted(e->GetText());
        out += "\n";
        out += DumpElements(*e, level + 1);
    }
    return out;
}

int RunFxXmlTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    // Help is recognized only as the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out = kUsage;
        return kExitOk;
    }
    if (args.size() != 2 || args[0] != "dump") {
        err = kUsage;
        return kExitUsage;
    }
    std::string raw;
    if (!toolfiles::ReadWholeFile(args[1], &raw)) {
        err = "fxxmltool: cannot read \"" + args[1] + "\": " + toolfiles::WhyUnreadable(args[1]) + "\n";
        return kExitFailed;
    }
    const MoString text = FxXMLDecodeText(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
    FxXMLDoc doc;
    // If the parse fails, the document has failed and no message was recorded, err stays empty,
    // yet the status is still 1.
    if (!doc.ParseText(text.c_str())) {
        if (const char16_t* message = doc.GetError())
            err = plat::Utf16ToUtf8Lossy(message) + "\n";
        else if (!doc.HasFailed())
            err = "fxxmltool: \"" + args[1] + "\" holds no element\n";
        return kExitFailed;
    }
    out = DumpElements(doc);
    return kExitOk;
}

}  // namespace fxxmltool
