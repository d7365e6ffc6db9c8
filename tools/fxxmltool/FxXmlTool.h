#pragma once
// fxxmltool: what the effect definition parser reads from a file.
//
//   fxxmltool dump FILE   decodes FILE (UTF-16LE after FF FE, else UTF-8 with an optional
//                         mark) and parses it as the effect resources do; prints each element
//                         on a line of its own, indented by two spaces per level: its name,
//                         its attributes in document order as name="value", then its text in
//                         double quotes when it has any, separated by single spaces, in UTF-8.
//                         In values and texts, a double quote, a backslash and control
//                         characters are written as C escapes (\", \\, \n, \r, \t, \xNN).
//
// Exit codes: 0 parsed; 1 the file cannot be read or does not parse (the parser's message,
// if it recorded one, goes to the error stream; a cut text has none); 2 a bad command line.
#include <string>
#include <vector>

class FxXMLNode;

namespace fxxmltool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunFxXmlTool(const std::vector<std::string>& args, std::string& out, std::string& err);

// The lines of `dump` for the children of `parent` (a document lists its top-level
// elements), at `level` levels of indent.
std::string DumpElements(const FxXMLNode& parent, int level = 0);

}  // namespace fxxmltool
