/*
 * Compiles a script subset into a list of Instruction records. Lexer turns the source into tokens
 * with line and column, and Parser builds a Node tree by recursive descent, stopping at the first
 * error. Generator walks that tree once, emitting records with symbolic labels, joining adjacent
 * pushes and putting a constant pool of pushed strings in front. CompileToInstructions runs the
 * parser and then the generator, formatting any error as file:line:column: message. CompileScript
 * then hands the records to Assemble and reports its failures at the position of the failing
 * record; on any failure the output is left empty.
 */
#include "swf/ScriptCompiler.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>

namespace swf {

namespace {

// ---- Tokens ----

struct Tok {
    // End marks the end of input. Text holds the identifier, keyword or punctuation, or the
    // decoded value of a string. Number is set only for Number tokens; line and column are those
    // of the token's first character.
    enum Type { End, Ident, Keyword, Number, String, Punct } type = End;
    std::string text;
    double number = 0;
    int line = 1, column = 1;
};

// Refused words stay keywords so they cannot be used as names; get and set are listed, but Next
// turns them back into identifiers.
const std::set<std::string> kKeywords = {
    "var", "if", "else", "while", "do", "for", "in", "break", "continue", "return", "function",
    "new", "typeof", "instanceof", "true", "false", "null", "undefined", "this",
    // Refused: outside the subset.
    "class", "interface", "extends", "implements", "try", "catch", "finally", "throw", "switch",
    "case", "default", "with", "import", "delete", "void", "dynamic", "intrinsic", "static",
    "public", "private", "get", "set"};

// Statement, Unary and Primary check this set, so a refused word gets the "is not supported"
// message instead of a plain syntax error.
const std::set<std::string> kRefused = {
    "class", "interface", "extends", "implements", "try", "catch", "finally", "throw", "switch",
    "case", "default", "with", "import", "delete", "void", "dynamic", "intrinsic", "static",
    "public", "private"};

// Longer operators come before their prefixes and Next takes the first match, so the longest
// operator wins: ">>>=" is read whole, not as ">>" and ">=".
const char* const kPuncts[] = {">>>=", "===", "!==", ">>>", "<<=", ">>=", "==", "!=", "<=", ">=", "&&",
                               "||",   "++",  "--",  "+=",  "-=",  "*=",  "/=", "%=", "&=", "|=", "^=",
                               "<<",   ">>",  "{",   "}",   "(",   ")",   "[",  "]",  ";",  ",",  ".",
                               "?",    ":",   "+",   "-",   "*",   "/",   "%",  "<",  ">",  "=",  "!",
                               "~",    "&",   "|",   "^"};

struct CompileError {
    // Both count from 1.
    int line, column;
    std::string message;
};

class Lexer {
public:
    // Keeps a pointer to the source, so the string must outlive the lexer. ForStatement copies the
    // whole lexer to rewind after a failed for-in attempt.
    explicit Lexer(const std::string& s) : src_(&s) {}

    // Reads one token per call: whitespace and comments are skipped first, then the first
    // character picks an identifier, number, string or punctuation. False means `err` holds the
    // failure.
    bool Next(Tok& t, CompileError& err) {
        if (!SkipSpace(err)) return false;
        t = Tok();
        t.line = line_;
        t.column = col_;
        // At the end of input the token stays End and carries the end position.
        if (pos_ >= S().size()) return true;
        const unsigned char c = static_cast<unsigned char>(S()[pos_]);
        if (std::isalpha(c) || c == '_' || c == '$') {
            while (pos_ < S().size() && (std::isalnum(static_cast<unsigned char>(S()[pos_])) || S()[pos_] == '_' || S()[pos_] == '$'))
                t.text += Get();
            t.type = kKeywords.count(t.text) && t.text != "get" && t.text != "set" ? Tok::Keyword : Tok::Ident;
            return true;
        }
        // A number starts with a digit, or with a dot followed by a digit, so ".5" is a number and
        // "." alone is punctuation.
        if (std::isdigit(c) || (c == '.' && pos_ + 1 < S().size() && std::isdigit(static_cast<unsigned char>(S()[pos_ + 1])))) {
            t.type = Tok::Number;
            if (c == '0' && pos_ + 1 < S().size() && (S()[pos_ + 1] == 'x' || S()[pos_ + 1] == 'X')) {
                t.text += Get();
                t.text += Get();
                while (pos_ < S().size() && std::isxdigit(static_cast<unsigned char>(S()[pos_]))) t.text += Get();
                // "0x" with no digit after it fails; "0xFF" gives 255.
                if (t.text.size() == 2) return Fail(err, t, "hexadecimal number without digits");
                t.number = double(std::strtoull(t.text.c_str() + 2, nullptr, 16));
            } else {
                while (pos_ < S().size() && (std::isdigit(static_cast<unsigned char>(S()[pos_])) || S()[pos_] == '.')) t.text += Get();
                // An exponent marker with no digits, as in "1e", also leaves text that strtod does
                // not consume, so it fails the same way.
                if (pos_ < S().size() && (S()[pos_] == 'e' || S()[pos_] == 'E')) {
                    t.text += Get();
                    if (pos_ < S().size() && (S()[pos_] == '+' || S()[pos_] == '-')) t.text += Get();
                    while (pos_ < S().size() && std::isdigit(static_cast<unsigned char>(S()[pos_]))) t.text += Get();
                }
                char* end = nullptr;
                t.number = std::strtod(t.text.c_str(), &end);
                if (end != t.text.c_str() + t.text.size()) return Fail(err, t, "bad number '" + t.text + "'");
            }
            // A letter or underscore right after a number fails: "3px" reports "bad number '3p'".
            if (pos_ < S().size() && (std::isalpha(static_cast<unsigned char>(S()[pos_])) || S()[pos_] == '_'))
                return Fail(err, t, "bad number '" + t.text + S()[pos_] + "'");
            return true;
        }
        if (c == '"' || c == '\'') return StringToken(t, err);
        // Whitespace has been skipped, so anything left that is not in kPuncts is an unexpected
        // character.
        for (const char* p : kPuncts) {
            const size_t n = std::strlen(p);
            if (S().compare(pos_, n, p) == 0) {
                t.type = Tok::Punct;
                t.text = p;
                for (size_t i = 0; i < n; ++i) Get();
                return true;
            }
        }
        return Fail(err, t, "unexpected character");
    }

private:
    static bool Fail(CompileError& err, const Tok& t, const std::string& m) {
        // The error position is the token's start, set before it was scanned.
        err = {t.line, t.column, m};
        return false;
    }
    char Get() {
        // Every consumed byte passes through here, so line and column stay right; a newline moves
        // to column 1 of the next line.
        const char c = S()[pos_++];
        if (c == '\n') {
            ++line_;
            col_ = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++col_;  // columns count characters, not UTF-8 continuation bytes
        }
        return c;
    }
    bool SkipSpace(CompileError& err) {
        // Loops so that whitespace and comments may alternate any number of times. A line comment
        // stops before its newline, which the next pass consumes.
        for (;;) {
            if (pos_ >= S().size()) return true;
            const char c = S()[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                Get();
            } else if (S().compare(pos_, 2, "//") == 0) {
                while (pos_ < S().size() && S()[pos_] != '\n') Get();
            } else if (S().compare(pos_, 2, "/*") == 0) {
                Tok at;
                at.line = line_;
                at.column = col_;
                Get();
                Get();
                while (pos_ < S().size() && S().compare(pos_, 2, "*/") != 0) Get();
                if (pos_ >= S().size()) return Fail(err, at, "comment without its end");
                Get();
                Get();
            } else {
                return true;
            }
        }
    }
    static void Utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    bool StringToken(Tok& t, CompileError& err) {
        // The opening quote decides which quote closes the string, so "it's" needs no escape. A
        // raw newline, or the end of input before the closing quote, fails at the string's start.
        const char quote = Get();
        t.type = Tok::String;
        for (;;) {
            if (pos_ >= S().size() || S()[pos_] == '\n') return Fail(err, t, "string without its closing quote");
            const char c = Get();
            if (c == quote) return true;
            if (c != '\\') {
                if (c == '\0') return Fail(err, t, "a string holds a zero character");
                t.text += c;
                continue;
            }
            if (pos_ >= S().size()) return Fail(err, t, "string without its closing quote");
            const char e = Get();
            switch (e) {
            case 'n': t.text += '\n'; break;
            case 't': t.text += '\t'; break;
            case 'r': t.text += '\r'; break;
            case 'b': t.text += '\b'; break;
            case 'f': t.text += '\f'; break;
            case 'x': case 'u': {
                const int digits = e == 'x' ? 2 : 4;
                uint32_t v = 0;
                for (int k = 0; k < digits; ++k) {
                    if (pos_ >= S().size() || !std::isxdigit(static_cast<unsigned char>(S()[pos_])))
                        return Fail(err, t, std::string("\\") + e + " needs hexadecimal digits");
                    const char h = Get();
                    v = v * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
                }
                if (v == 0) return Fail(err, t, "a string holds a zero character");
                Utf8(t.text, v);
                break;
            }
            // A backslash before a newline continues the string on the next line without adding a
            // character.
            case '\n': break;
            default: t.text += e; break;
            }
        }
    }

    const std::string& S() const { return *src_; }
    const std::string* src_;
    size_t pos_ = 0;
    int line_ = 1, col_ = 1;
};

// ---- Syntax tree ----

struct Node {
    // Kinds before Var are expressions, the rest statements. If holds test, then and an optional
    // else; While holds test then body; DoWhile body then test. For always has four kids (init,
    // test, update, body), with null for a missing part. ForIn holds object then body, and Var one
    // kid per name, null without an initializer. Call and New hold the callee then the arguments;
    // Member the object; Index object then key. Assign holds target then value, Cond test,
    // then-value and else-value, and a function its body block.
    enum Kind {
        Num, Str, Bool, Null, Undef, Ident, This, ArrayLit, ObjectLit, Member, Index, Call, New, Func,
        Unary, Binary, Logical, Cond, Assign, Update,
        Var, ExprStmt, If, While, DoWhile, For, ForIn, Break, Continue, Return, Block, FuncDecl, Empty
    } kind = Empty;
    // Holds the member name, variable or function name, operator text or string value, depending
    // on the kind.
    std::string text;  // name, operator, string value
    double number = 0;
    bool flag = false;  // Update: prefix; ForIn: declared with var; Bool value
    std::vector<std::unique_ptr<Node>> kids;
    // Parallel to kids for Var and ObjectLit: {a: 1} gives names ["a"] and one kid.
    std::vector<std::string> names;  // parameters; var names; object keys
    int line = 0, column = 0;
};
using NodeP = std::unique_ptr<Node>;

class Parser {
public:
    // Recursive descent with one token of lookahead in tok_; prev_ is the token just consumed.
    // Every rule returns null or false on failure and its callers return at once, so parsing stops
    // at the first error.
    Parser(const std::string& src, CompileError& err) : lex_(src), err_(err) {}

    // Reads statements until End; an empty source gives an empty program.
    bool Program(std::vector<NodeP>& out) {
        if (!Advance()) return false;
        while (tok_.type != Tok::End) {
            NodeP s = Statement();
            if (!s) return false;
            out.push_back(std::move(s));
        }
        return true;
    }

private:
    bool Advance() {
        // Lexer errors go straight into err_, and the false return stops every caller.
        prev_ = tok_;
        return lex_.Next(tok_, err_);
    }
    // Returns nullptr so NodeP rules can write `return Fail(...)`; failed_ keeps the first message
    // if a caller fails again afterwards.
    std::nullptr_t Fail(const Tok& t, const std::string& m) {
        if (!failed_) err_ = {t.line, t.column, m};
        failed_ = true;
        return nullptr;
    }
    bool Is(const char* p) const { return tok_.type == Tok::Punct && tok_.text == p; }
    bool IsKw(const char* k) const { return tok_.type == Tok::Keyword && tok_.text == k; }
    bool Expect(const char* p) {
        if (!Is(p)) {
            Fail(tok_, std::string("expected '") + p + "'" + Found());
            return false;
        }
        return Advance();
    }
    // Describes the current token for messages. Strings are named as such rather than quoted,
    // since their text is the decoded value.
    std::string Found() const {
        if (tok_.type == Tok::End) return " at the end of the file";
        if (tok_.type == Tok::String) return " before a string";
        return " before '" + tok_.text + "'";
    }
    NodeP Make(Node::Kind k, const Tok& at) {
        auto n = std::make_unique<Node>();
        n->kind = k;
        n->line = at.line;
        n->column = at.column;
        return n;
    }
    bool Semicolon() {
        if (Is(";")) return Advance();
        // A missing semicolon is accepted before '}' and at the end, as scripts often omit it.
        if (Is("}") || tok_.type == Tok::End) return true;
        Fail(tok_, "expected ';'" + Found());
        return false;
    }

    NodeP Statement() {
        // The first token picks the statement; anything that does not start with a statement
        // keyword, '{' or ';' is an expression statement.
        const Tok at = tok_;
        // Refused keywords fail here before any other rule sees them.
        if (tok_.type == Tok::Keyword && kRefused.count(tok_.text)) return Fail(tok_, "'" + tok_.text + "' is not supported");
        if (Is("{")) {
            auto b = Make(Node::Block, at);
            if (!Advance()) return nullptr;
            while (!Is("}")) {
                // A block that reaches the end of input fails at the end position.
                if (tok_.type == Tok::End) return Fail(tok_, "expected '}' at the end of the file");
                NodeP s = Statement();
                if (!s) return nullptr;
                b->kids.push_back(std::move(s));
            }
            if (!Advance()) return nullptr;
            return b;
        }
        if (Is(";")) {
            if (!Advance()) return nullptr;
            return Make(Node::Empty, at);
        }
        if (IsKw("var")) {
            NodeP v = VarList();
            if (!v || !Semicolon()) return nullptr;
            return v;
        }
        if (IsKw("function")) {
            if (!Advance()) return nullptr;
            // Declarations need a name; anonymous functions are allowed only as expressions,
            // through Primary.
            if (tok_.type != Tok::Ident) return Fail(tok_, "expected a function name" + Found());
            auto f = Make(Node::FuncDecl, at);
            f->text = tok_.text;
            if (!Advance() || !FunctionRest(*f)) return nullptr;
            return f;
        }
        if (IsKw("if")) {
            auto n = Make(Node::If, at);
            if (!Advance() || !Expect("(")) return nullptr;
            NodeP c = Expression();
            if (!c || !Expect(")")) return nullptr;
            NodeP t = Statement();
            if (!t) return nullptr;
            n->kids.push_back(std::move(c));
            n->kids.push_back(std::move(t));
            // An else is taken by the innermost if still being parsed, because the nested
            // Statement call sees it first: in "if (a) if (b) x; else y;" the else belongs to "if
            // (b)".
            if (IsKw("else")) {
                if (!Advance()) return nullptr;
                NodeP e = Statement();
                if (!e) return nullptr;
                n->kids.push_back(std::move(e));
            }
            return n;
        }
        if (IsKw("while")) {
            auto n = Make(Node::While, at);
            if (!Advance() || !Expect("(")) return nullptr;
            NodeP c = Expression();
            if (!c || !Expect(")")) return nullptr;
            NodeP b = Statement();
            if (!b) return nullptr;
            n->kids.push_back(std::move(c));
            n->kids.push_back(std::move(b));
            return n;
        }
        if (IsKw("do")) {
            auto n = Make(Node::DoWhile, at);
            if (!Advance()) return nullptr;
            NodeP b = Statement();
            if (!b) return nullptr;
            // The while of a do loop must follow its body; the trailing semicolon is optional
            // under Semicolon's rule.
            if (!IsKw("while")) return Fail(tok_, "expected 'while'" + Found());
            if (!Advance() || !Expect("(")) return nullptr;
            NodeP c = Expression();
            if (!c || !Expect(")") || !Semicolon()) return nullptr;
            n->kids.push_back(std::move(b));
            n->kids.push_back(std::move(c));
            return n;
        }
        if (IsKw("for")) return ForStatement();
        if (IsKw("break") || IsKw("continue")) {
            auto n = Make(IsKw("break") ? Node::Break : Node::Continue, at);
            if (!Advance()) return nullptr;
            // An identifier on the same line after break or continue would be a label and is
            // refused with its own message; otherwise the usual semicolon rule applies.
            if (tok_.type == Tok::Ident && tok_.line == at.line) return Fail(tok_, "labelled jumps are not supported");
            if (!Semicolon()) return nullptr;
            return n;
        }
        if (IsKw("return")) {
            auto n = Make(Node::Return, at);
            if (!Advance()) return nullptr;
            // A value is parsed only when something other than ';', '}' or the end follows on the
            // same line. So "return\nx;" returns nothing and then fails, because x is not a ';'.
            if (!Is(";") && !Is("}") && tok_.type != Tok::End && tok_.line == at.line) {
                NodeP v = Expression();
                if (!v) return nullptr;
                n->kids.push_back(std::move(v));
            }
            if (!Semicolon()) return nullptr;
            return n;
        }
        if (tok_.type == Tok::Ident) {
            // "name:" labels are outside the subset.
            Tok save = tok_;
            (void)save;
        }
        auto n = Make(Node::ExprStmt, at);
        NodeP e = Expression();
        if (!e || !Semicolon()) return nullptr;
        n->kids.push_back(std::move(e));
        return n;
    }

    // Names and kids stay parallel: "var a, b = 1" gives names [a, b] and kids [null, 1].
    // Initializers are parsed as assignments, so a comma ends one instead of reaching the comma
    // check in Expression.
    NodeP VarList() {
        auto v = Make(Node::Var, tok_);
        if (!Advance()) return nullptr;
        for (;;) {
            if (tok_.type != Tok::Ident) return Fail(tok_, "expected a variable name" + Found());
            v->names.push_back(tok_.text);
            if (!Advance()) return nullptr;
            // A ':' right after the name is a type annotation, which is refused.
            if (Is(":")) return Fail(tok_, "type annotations are not supported");
            if (Is("=")) {
                if (!Advance()) return nullptr;
                NodeP init = Assignment(false);
                if (!init) return nullptr;
                v->kids.push_back(std::move(init));
            } else {
                v->kids.push_back(nullptr);
            }
            // Ends after a name or initializer that no comma follows; the caller checks what comes
            // next.
            if (!Is(",")) return v;
            if (!Advance()) return nullptr;
        }
    }

    NodeP ForStatement() {
        // First tries "for (var k in o)" and "for (k in o)" by reading ahead. If the token after
        // the name is not "in", the lexer and both tokens are restored and the head is parsed
        // again as a three-part loop.
        const Tok at = tok_;
        if (!Advance() || !Expect("(")) return nullptr;
        // for (var k in o) / for (k in o)
        if ((IsKw("var") || tok_.type == Tok::Ident)) {
            const bool declared = IsKw("var");
            // The lexer holds only its position and a pointer to the source, so copying it back
            // rewinds the input exactly.
            Lexer saveLex = lex_;
            const Tok saveTok = tok_, savePrev = prev_;
            if (declared && !Advance()) return nullptr;
            if (tok_.type == Tok::Ident) {
                const Tok name = tok_;
                if (!Advance()) return nullptr;
                if (IsKw("in")) {
                    auto n = Make(Node::ForIn, at);
                    n->text = name.text;
                    // flag records whether the loop variable was declared with var; Generator uses
                    // it to pick the defining op inside functions.
                    n->flag = declared;
                    if (!Advance()) return nullptr;
                    NodeP o = Expression();
                    if (!o || !Expect(")")) return nullptr;
                    NodeP body = Statement();
                    if (!body) return nullptr;
                    n->kids.push_back(std::move(o));
                    n->kids.push_back(std::move(body));
                    return n;
                }
            }
            lex_ = saveLex;
            tok_ = saveTok;
            prev_ = savePrev;
        }
        auto n = Make(Node::For, at);
        NodeP init, cond, update;
        if (!Is(";")) {
            if (IsKw("var")) {
                // VarList does not take the ';' here; the Expect below does.
                init = VarList();
            } else {
                auto s = Make(Node::ExprStmt, tok_);
                // Wrapped as an expression statement, so the generator runs it as a statement and
                // discards its value.
                NodeP e = Expression(true);
                if (!e) return nullptr;
                s->kids.push_back(std::move(e));
                init = std::move(s);
            }
            if (!init) return nullptr;
        }
        // Each of the three parts may be empty: "for (;;)" gives null init, test and update.
        if (!Expect(";")) return nullptr;
        if (!Is(";")) {
            cond = Expression();
            if (!cond) return nullptr;
        }
        if (!Expect(";")) return nullptr;
        if (!Is(")")) {
            // The update is also wrapped as an expression statement, so its value is discarded.
            auto s = Make(Node::ExprStmt, tok_);
            NodeP e = Expression();
            if (!e) return nullptr;
            s->kids.push_back(std::move(e));
            update = std::move(s);
        }
        if (!Expect(")")) return nullptr;
        NodeP body = Statement();
        if (!body) return nullptr;
        n->kids.push_back(std::move(init));
        n->kids.push_back(std::move(cond));
        n->kids.push_back(std::move(update));
        n->kids.push_back(std::move(body));
        return n;
    }

    // Reads "(params) { body }" after the name, for declarations and expressions alike. Parameters
    // must be identifiers separated by commas; a trailing comma as in "(a,)" is accepted, because
    // the loop ends on the ')' right after it.
    bool FunctionRest(Node& f) {
        if (!Expect("(")) return false;
        while (!Is(")")) {
            if (tok_.type != Tok::Ident) {
                Fail(tok_, "expected a parameter name" + Found());
                return false;
            }
            f.names.push_back(tok_.text);
            if (!Advance()) return false;
            if (Is(":")) {
                Fail(tok_, "type annotations are not supported");
                return false;
            }
            if (Is(",") && !Advance()) return false;
            else if (!Is(")") && !Is(",") && prev_.type != Tok::Punct) {
                if (!Is(")")) {
                    Fail(tok_, "expected ',' or ')'" + Found());
                    return false;
                }
            }
        }
        if (!Advance()) return false;
        // A ':' after the list is a return type annotation and is refused.
        if (Is(":")) {
            Fail(tok_, "type annotations are not supported");
            return false;
        }
        // The body must be a block; Statement parses it, so kids[0] is always a Block node.
        if (!Is("{")) {
            Fail(tok_, "expected '{'" + Found());
            return false;
        }
        NodeP body = Statement();
        if (!body) return false;
        f.kids.push_back(std::move(body));
        return true;
    }

    NodeP Expression(bool noIn = false) {
        (void)noIn;
        // Parses one assignment expression; the comma operator is refused outright instead of
        // being parsed.
        NodeP e = Assignment(false);
        if (!e) return nullptr;
        if (Is(",")) return Fail(tok_, "the comma operator is not supported");
        return e;
    }

    // Only names, members and index expressions can be assigned to or incremented.
    static bool IsTarget(const Node& n) { return n.kind == Node::Ident || n.kind == Node::Member || n.kind == Node::Index; }

    NodeP Assignment(bool) {
        // The left side is parsed as a conditional first and checked as a target only once an
        // assignment operator follows. The right side recurses into Assignment, so "a = b = c"
        // groups as "a = (b = c)".
        const Tok at = tok_;
        NodeP left = Conditional();
        if (!left) return nullptr;
        static const char* ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", ">>>=", "&=", "|=", "^="};
        for (const char* op : ops) {
            if (!Is(op)) continue;
            const Tok opTok = tok_;
            if (!IsTarget(*left)) return Fail(opTok, "cannot assign to this expression");
            if (!Advance()) return nullptr;
            NodeP right = Assignment(false);
            if (!right) return nullptr;
            auto n = Make(Node::Assign, opTok);
            n->text = op;
            n->kids.push_back(std::move(left));
            n->kids.push_back(std::move(right));
            (void)at;
            return n;
        }
        return left;
    }

    NodeP Conditional() {
        // The test is a binary expression and both branches are assignments, so "a ? b : c ? d :
        // e" nests to the right.
        NodeP c = Binary(0);
        if (!c) return nullptr;
        if (!Is("?")) return c;
        const Tok at = tok_;
        if (!Advance()) return nullptr;
        NodeP a = Assignment(false);
        if (!a || !Expect(":")) return nullptr;
        NodeP b = Assignment(false);
        if (!b) return nullptr;
        auto n = Make(Node::Cond, at);
        n->kids.push_back(std::move(c));
        n->kids.push_back(std::move(a));
        n->kids.push_back(std::move(b));
        return n;
    }

    // Binary levels from loosest to tightest.
    NodeP Binary(int level) {
        // Each call handles one level and hands tighter operators to the next. The loop makes each
        // level left-associative, so "a - b - c" is "(a - b) - c". "in" is not listed, so it acts
        // as an operator only in a for-in head.
        static const std::vector<std::vector<std::string>> levels = {
            {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!=", "===", "!=="},
            {"<", ">", "<=", ">=", "instanceof"}, {"<<", ">>", ">>>"}, {"+", "-"}, {"*", "/", "%"}};
        if (level == int(levels.size())) return Unary();
        NodeP left = Binary(level + 1);
        if (!left) return nullptr;
        for (;;) {
            std::string op;
            for (const std::string& o : levels[size_t(level)])
                if ((tok_.type == Tok::Punct || tok_.type == Tok::Keyword) && tok_.text == o) op = o;
            if (op.empty()) return left;
            const Tok at = tok_;
            if (!Advance()) return nullptr;
            NodeP right = Binary(level + 1);
            if (!right) return nullptr;
            // && and || get their own kind because the generator must short-circuit them.
            auto n = Make(op == "&&" || op == "||" ? Node::Logical : Node::Binary, at);
            n->text = op;
            n->kids.push_back(std::move(left));
            n->kids.push_back(std::move(right));
            left = std::move(n);
        }
    }

    NodeP Unary() {
        const Tok at = tok_;
        // Prefix operators recurse into Unary, so "!-x" and "typeof typeof x" nest.
        if (Is("!") || Is("-") || Is("+") || Is("~") || IsKw("typeof")) {
            const std::string op = tok_.text;
            if (!Advance()) return nullptr;
            NodeP a = Unary();
            if (!a) return nullptr;
            // A minus before a numeric literal is folded into the literal, which keeps the minus's
            // position: "-5" becomes Num -5, and "- -5" folds twice back to 5.
            if (op == "-" && a->kind == Node::Num) {
                a->number = -a->number;
                a->line = at.line;
                a->column = at.column;
                return a;
            }
            auto n = Make(Node::Unary, at);
            n->text = op;
            n->kids.push_back(std::move(a));
            return n;
        }
        if (Is("++") || Is("--")) {
            const std::string op = tok_.text;
            if (!Advance()) return nullptr;
            NodeP a = Unary();
            if (!a) return nullptr;
            // The operand must be a target, checked after it is parsed: "++f()" fails.
            if (!IsTarget(*a)) return Fail(at, "cannot " + std::string(op == "++" ? "increment" : "decrement") + " this expression");
            auto n = Make(Node::Update, at);
            n->text = op;
            // flag true marks the prefix form.
            n->flag = true;
            n->kids.push_back(std::move(a));
            return n;
        }
        if (tok_.type == Tok::Keyword && kRefused.count(tok_.text)) return Fail(tok_, "'" + tok_.text + "' is not supported");
        NodeP e = Postfix();
        if (!e) return nullptr;
        // A postfix ++ or -- binds only on the same line as the operand's last token. On a new
        // line it is left to the statement level, where it fails the semicolon check.
        if ((Is("++") || Is("--")) && tok_.line == prev_.line) {
            if (!IsTarget(*e)) return Fail(tok_, "cannot " + std::string(Is("++") ? "increment" : "decrement") + " this expression");
            auto n = Make(Node::Update, tok_);
            n->text = tok_.text;
            n->flag = false;
            if (!Advance()) return nullptr;
            n->kids.push_back(std::move(e));
            return n;
        }
        return e;
    }

    bool Arguments(Node& call) {
        // Arguments are assignments separated by commas; "f(a,)" is accepted because the loop ends
        // on the ')' after the comma.
        if (!Expect("(")) return false;
        while (!Is(")")) {
            NodeP a = Assignment(false);
            if (!a) return false;
            call.kids.push_back(std::move(a));
            if (Is(",")) {
                if (!Advance()) return false;
            } else if (!Is(")")) {
                Fail(tok_, "expected ',' or ')'" + Found());
                return false;
            }
        }
        return Advance();
    }

    NodeP Postfix() {
        // After new, only member and index steps belong to the callee, so "new a.b(1).c"
        // constructs a.b with 1 and then reads c from the result. Without '(' the New has no
        // arguments. Calls, members and indexes then chain left to right.
        NodeP e;
        if (IsKw("new")) {
            const Tok at = tok_;
            if (!Advance()) return nullptr;
            NodeP callee = Primary();
            if (!callee) return nullptr;
            for (;;) {
                if (Is(".")) {
                    if (!Member(callee)) return nullptr;
                } else if (Is("[")) {
                    if (!IndexOf(callee)) return nullptr;
                } else {
                    break;
                }
            }
            auto n = Make(Node::New, at);
            n->kids.push_back(std::move(callee));
            if (Is("(") && !Arguments(*n)) return nullptr;
            e = std::move(n);
        } else {
            e = Primary();
            if (!e) return nullptr;
        }
        for (;;) {
            if (Is(".")) {
                if (!Member(e)) return nullptr;
            } else if (Is("[")) {
                if (!IndexOf(e)) return nullptr;
            } else if (Is("(")) {
                auto n = Make(Node::Call, tok_);
                n->kids.push_back(std::move(e));
                if (!Arguments(*n)) return nullptr;
                e = std::move(n);
            } else {
                return e;
            }
        }
    }

    bool Member(NodeP& e) {
        if (!Advance()) return false;
        // Keywords are allowed as member names, as in "o.new".
        if (tok_.type != Tok::Ident && tok_.type != Tok::Keyword) {
            Fail(tok_, "expected a member name" + Found());
            return false;
        }
        auto n = Make(Node::Member, tok_);
        n->text = tok_.text;
        n->kids.push_back(std::move(e));
        e = std::move(n);
        return Advance();
    }

    bool IndexOf(NodeP& e) {
        auto n = Make(Node::Index, tok_);
        if (!Advance()) return false;
        // The key is a full expression, so "a[b = c]" is allowed.
        NodeP k = Expression();
        if (!k || !Expect("]")) return false;
        n->kids.push_back(std::move(e));
        n->kids.push_back(std::move(k));
        e = std::move(n);
        return true;
    }

    NodeP Primary() {
        // The innermost level covers literals, names, keyword literals, function expressions,
        // parenthesised expressions, and array and object literals.
        const Tok at = tok_;
        switch (tok_.type) {
        case Tok::Number: {
            auto n = Make(Node::Num, at);
            n->number = tok_.number;
            if (!Advance()) return nullptr;
            return n;
        }
        case Tok::String: {
            auto n = Make(Node::Str, at);
            n->text = tok_.text;
            if (!Advance()) return nullptr;
            return n;
        }
        case Tok::Ident: {
            auto n = Make(Node::Ident, at);
            n->text = tok_.text;
            if (!Advance()) return nullptr;
            return n;
        }
        case Tok::Keyword: {
            const std::string k = tok_.text;
            if (k == "true" || k == "false") {
                auto n = Make(Node::Bool, at);
                n->flag = k == "true";
                if (!Advance()) return nullptr;
                return n;
            }
            if (k == "null" || k == "undefined" || k == "this") {
                auto n = Make(k == "null" ? Node::Null : k == "this" ? Node::This : Node::Undef, at);
                if (!Advance()) return nullptr;
                return n;
            }
            if (k == "function") {
                auto f = Make(Node::Func, at);
                if (!Advance()) return nullptr;
                if (tok_.type == Tok::Ident) {
                    f->text = tok_.text;
                    if (!Advance()) return nullptr;
                }
                if (!FunctionRest(*f)) return nullptr;
                return f;
            }
            // Refused words get their own message; other keywords here, such as else, are simply
            // unexpected.
            if (kRefused.count(k)) return Fail(at, "'" + k + "' is not supported");
            return Fail(at, "unexpected '" + k + "'");
        }
        case Tok::Punct:
            // Parentheses leave no node of their own, so in "(a) = 1" the target is still a name.
            if (Is("(")) {
                if (!Advance()) return nullptr;
                NodeP e = Expression();
                if (!e || !Expect(")")) return nullptr;
                return e;
            }
            if (Is("[")) {
                auto n = Make(Node::ArrayLit, at);
                if (!Advance()) return nullptr;
                // Elements are assignments separated by commas. A trailing comma is accepted,
                // while a leading one fails in Primary as an unexpected ','.
                while (!Is("]")) {
                    NodeP v = Assignment(false);
                    if (!v) return nullptr;
                    n->kids.push_back(std::move(v));
                    if (Is(",")) {
                        if (!Advance()) return nullptr;
                    } else if (!Is("]")) {
                        return Fail(tok_, "expected ',' or ']'" + Found());
                    }
                }
                if (!Advance()) return nullptr;
                return n;
            }
            if (Is("{")) {
                auto n = Make(Node::ObjectLit, at);
                if (!Advance()) return nullptr;
                while (!Is("}")) {
                    // Keys may be names, strings, keywords or numbers.
                    if (tok_.type != Tok::Ident && tok_.type != Tok::String && tok_.type != Tok::Keyword &&
                        tok_.type != Tok::Number)
                        return Fail(tok_, "expected a member name" + Found());
                    std::string key = tok_.text;
                    if (tok_.type == Tok::Number) {
                        char buf[40];
                        // Numeric keys are turned into text with %.15g: "1.50" and "0x10" give the
                        // keys "1.5" and "16".
                        std::snprintf(buf, sizeof buf, "%.15g", tok_.number);
                        key = buf;
                    }
                    n->names.push_back(key);
                    if (!Advance() || !Expect(":")) return nullptr;
                    NodeP v = Assignment(false);
                    if (!v) return nullptr;
                    n->kids.push_back(std::move(v));
                    if (Is(",")) {
                        if (!Advance()) return nullptr;
                    } else if (!Is("}")) {
                        return Fail(tok_, "expected ',' or '}'" + Found());
                    }
                }
                if (!Advance()) return nullptr;
                return n;
            }
            return Fail(at, "unexpected '" + tok_.text + "'");
        case Tok::End: return Fail(at, "unexpected end of the file");
        }
        return Fail(at, "unexpected token");
    }

    Lexer lex_;
    CompileError& err_;
    Tok tok_, prev_;
    bool failed_ = false;
};

// ---- Code ----

// Pushes a Push record's payload would take with every string written in full; merged pushes
// stay below the record limit with room to spare for pool indexes, which are never longer.
size_t LiteralSize(const PushValue& v) {
    // A string counts its text plus two bytes, so "ab" counts 4; every other type has a fixed
    // size.
    switch (v.type) {
    case PushValue::String: return v.text.size() + 2;
    case PushValue::Double: return 9;
    case PushValue::Integer: case PushValue::Float: return 5;
    case PushValue::Null: case PushValue::Undefined: return 1;
    case PushValue::Constant16: return 3;
    default: return 2;
    }
}

// One entry per loop being compiled: where break and continue jump, and whether the loop is a
// for-in whose enumerated names sit on the stack.
struct Loop {
    std::string breakLabel, continueLabel;
    bool forIn = false;
};

// Walks the tree once and appends Instruction records to code_, with labels as pseudo-instructions
// and jumps naming their labels. It tracks the enclosing loops for break and continue, whether
// code is inside a function for return, and whether the last record is a push that more values may
// join.
class Generator {
public:
    Generator(const CompileOptions& o, CompileError& err) : opt_(o), err_(err) {}

    bool Script(const std::vector<NodeP>& program, std::vector<Instruction>& out) {
        // The body is compiled first, so the pool can list every pooled string the code pushes,
        // nested functions included; the 0x00 op ends the block.
        if (!Body(program)) return false;
        Op(0x00, 0, 0);
        // One pool for the block: the pushed strings in order of first use, as many as fit.
        std::vector<std::string> pool;
        std::unordered_map<std::string, size_t> seen;
        // The size starts at 2 and each string adds its length plus one. The pool stops growing at
        // 65535 entries or bytes, and strings that do not fit are left out. Example: "a" then "bb"
        // bring the size to 7.
        size_t bytes = 2;
        for (const Instruction& in : code_)
            for (const PushValue& v : in.values)
                if (v.type == PushValue::String && v.pooled && !seen.count(v.text) && pool.size() < 65535 &&
                    bytes + v.text.size() + 1 <= 65535) {
                    seen.emplace(v.text, pool.size());
                    pool.push_back(v.text);
                    bytes += v.text.size() + 1;
                }
        out.clear();
        // The pool record, when there is one, comes before all code.
        if (!pool.empty()) {
            Instruction cp;
            cp.code = 0x88;
            cp.strings = pool;
            out.push_back(cp);
        }
        out.insert(out.end(), code_.begin(), code_.end());
        return true;
    }

private:
    bool Fail(const Node& n, const std::string& m) {
        // Records the node's position; callers return false at once, so the first failure is the
        // one reported.
        err_ = {n.line, n.column, m};
        return false;
    }

    Instruction& Emit(Instruction in, int line, int column) {
        // Every record, labels included, closes the open push, so values pushed after any other
        // record start a new push record. The returned reference is good only until the next
        // record is added.
        in.line = line;
        in.column = column;
        code_.push_back(std::move(in));
        pushOpen_ = false;
        return code_.back();
    }
    void Op(uint8_t c, int line, int column) {
        Instruction in;
        in.code = c;
        Emit(in, line, column);
    }
    void Op(uint8_t c, const Node& n) { Op(c, n.line, n.column); }
    void Push(PushValue v, const Node& n) {
        // Joins the previous push record while it is still open and the running size stays within
        // 65535: values of sizes 3 and 5 share one record of size 8.
        if (pushOpen_ && pushSize_ + LiteralSize(v) <= 65535) {
            code_.back().values.push_back(std::move(v));
            pushSize_ += LiteralSize(code_.back().values.back());
            return;
        }
        Instruction in;
        in.code = 0x96;
        in.values.push_back(std::move(v));
        Emit(in, n.line, n.column);
        pushOpen_ = true;
        // pushSize_ restarts with the size of the first value of the new record.
        pushSize_ = LiteralSize(code_.back().values.back());
    }
    void PushStr(const std::string& s, const Node& n) { Push(PushValue::Str(s), n); }
    // Labels are numbered per Generator (L0, L1, ...), so names stay unique across nested
    // functions.
    std::string NewLabel() { return std::string(1, 'L') + std::to_string(labels_++); }
    void Label(const std::string& name) {
        Instruction in;
        in.kind = Instruction::Kind::Label;
        in.name = name;
        // Labels carry position 0:0. Because Emit closes the open push, a jump target always
        // starts a new push record.
        Emit(in, 0, 0);
    }
    void JumpTo(uint8_t c, const std::string& label, const Node& n) {
        Instruction in;
        in.code = c;
        // The jump keeps the label name in target; no offset is worked out here.
        in.target = label;
        Emit(in, n.line, n.column);
    }
    bool CheckString(const std::string& s, const Node& n) {
        // Below version 6, any byte of 0x80 or above fails, so the UTF-8 form of "é" needs version
        // 6.
        if (opt_.swfVersion < 6)
            for (unsigned char c : s)
                if (c >= 0x80) return Fail(n, "text outside ASCII needs SWF 6 or later");
        return true;
    }

    // Function declarations of a body, wherever they sit, outside nested functions.
    void Hoisted(const Node& n, std::vector<const Node*>& out) {
        // Collects declarations from nested blocks, ifs and loops so they can be defined before
        // any statement runs. It does not enter function expressions, and a declaration's own
        // inner declarations are collected when its body is compiled.
        if (n.kind == Node::FuncDecl) {
            out.push_back(&n);
            return;
        }
        if (n.kind == Node::Func) return;
        if (n.kind == Node::Block || n.kind == Node::If || n.kind == Node::While || n.kind == Node::DoWhile ||
            n.kind == Node::For || n.kind == Node::ForIn)
            for (const NodeP& k : n.kids)
                if (k) Hoisted(*k, out);
    }

    bool Body(const std::vector<NodeP>& stmts) {
        std::vector<const Node*> decls;
        for (const NodeP& s : stmts) Hoisted(*s, decls);
        // All declarations are emitted before the first statement, so a function can be called
        // above its declaration; Statement later skips FuncDecl nodes.
        for (const Node* d : decls)
            if (!Function(*d, d->text)) return false;
        for (const NodeP& s : stmts)
            if (!Statement(*s)) return false;
        return true;
    }

    bool Function(const Node& f, const std::string& name) {
        // Writes a 0x9B record holding the name ("" for function expressions) and the parameter
        // names, then the body, then a Close pseudo-instruction.
        for (const std::string& p : f.names)
            if (!CheckString(p, f)) return false;
        if (!CheckString(name, f)) return false;
        Instruction in;
        in.code = 0x9B;
        in.name = name;
        in.strings = f.names;
        Emit(in, f.line, f.column);
        // A function starts with no enclosing loops, so break or continue inside it cannot target
        // a loop outside it, and inFunction_ permits return. Both are restored after the body.
        const bool wasIn = inFunction_;
        std::vector<Loop> loops;
        loops.swap(loops_);
        inFunction_ = true;
        // kids[0] is the body block from FunctionRest.
        const Node& body = *f.kids[0];
        if (!Body(body.kids)) return false;
        inFunction_ = wasIn;
        loops.swap(loops_);
        Instruction close;
        close.kind = Instruction::Kind::Close;
        Emit(close, f.line, f.column);
        return true;
    }

    bool Statement(const Node& n) {
        switch (n.kind) {
        // Declarations were already emitted by Body.
        case Node::Empty: case Node::FuncDecl: return true;
        case Node::Block:
            for (const NodeP& k : n.kids)
                if (!Statement(*k)) return false;
            return true;
        // An expression statement keeps no value.
        case Node::ExprStmt: return Expr(*n.kids[0], false);
        case Node::Var:
            // Each name pushes its text, then either its value and 0x3C, or 0x41 alone: "var a =
            // 1, b" gives one push of "a" and 1, then 0x3C, a push of "b", then 0x41.
            for (size_t i = 0; i < n.names.size(); ++i) {
                if (!CheckString(n.names[i], n)) return false;
                PushStr(n.names[i], n);
                if (n.kids[i]) {
                    if (!Expr(*n.kids[i], true)) return false;
                    Op(0x3C, n);  // DefineLocal
                } else {
                    Op(0x41, n);  // DefineLocal2
                }
            }
            return true;
        case Node::If: {
            // Layout: test, 0x12, a 0x9D jump to `otherwise`, the then branch, and, when there is
            // an else, a 0x99 jump over it. As Cond shows, 0x9D jumps on a true value, so 0x12,
            // the code emitted for "!", makes it jump when the test is false.
            const std::string otherwise = NewLabel();
            if (!Expr(*n.kids[0], true)) return false;
            Op(0x12, n);
            JumpTo(0x9D, otherwise, n);
            if (!Statement(*n.kids[1])) return false;
            if (n.kids.size() > 2) {
                const std::string end = NewLabel();
                JumpTo(0x99, end, n);
                Label(otherwise);
                if (!Statement(*n.kids[2])) return false;
                Label(end);
            } else {
                Label(otherwise);
            }
            return true;
        }
        case Node::While: {
            // Layout: top, test, 0x12, 0x9D to end, body, 0x99 back to top. continue goes to top
            // and re-tests; break goes to end.
            const std::string top = NewLabel(), end = NewLabel();
            Label(top);
            if (!Expr(*n.kids[0], true)) return false;
            Op(0x12, n);
            JumpTo(0x9D, end, n);
            loops_.push_back({end, top, false});
            if (!Statement(*n.kids[1])) return false;
            loops_.pop_back();
            JumpTo(0x99, top, n);
            Label(end);
            return true;
        }
        case Node::DoWhile: {
            // The body runs first, and continue goes to `cont`, so the test still runs. The test
            // jumps straight back to top through 0x9D, with no 0x12, since the loop repeats on a
            // true value.
            const std::string top = NewLabel(), cont = NewLabel(), end = NewLabel();
            Label(top);
            loops_.push_back({end, cont, false});
            if (!Statement(*n.kids[0])) return false;
            loops_.pop_back();
            Label(cont);
            if (!Expr(*n.kids[1], true)) return false;
            JumpTo(0x9D, top, n);
            Label(end);
            return true;
        }
        case Node::For: {
            const std::string top = NewLabel(), cont = NewLabel(), end = NewLabel();
            // The init runs once, before top. A missing test leaves no exit, so only break ends
            // the loop. continue goes to `cont`, where the update runs before the jump back.
            if (n.kids[0] && !Statement(*n.kids[0])) return false;
            Label(top);
            if (n.kids[1]) {
                if (!Expr(*n.kids[1], true)) return false;
                Op(0x12, n);
                JumpTo(0x9D, end, n);
            }
            loops_.push_back({end, cont, false});
            if (!Statement(*n.kids[3])) return false;
            loops_.pop_back();
            Label(cont);
            if (n.kids[2] && !Statement(*n.kids[2])) return false;
            JumpTo(0x99, top, n);
            Label(end);
            return true;
        }
        case Node::ForIn: {
            // Enumerate2 leaves a null marker under the names; the loop takes names until it.
            const std::string top = NewLabel(), cleanup = NewLabel(), end = NewLabel();
            // Layout: the object, then 0x55. On each pass, top stores the top name in register 0
            // and compares it with null through 0x49, the code for ==, leaving to end on the
            // marker. Otherwise it assigns register 0 to the loop variable and runs the body.
            if (!CheckString(n.text, n)) return false;
            if (!Expr(*n.kids[0], true)) return false;
            Op(0x55, n);
            Label(top);
            StoreRegister(0, n);
            Push(PushValue::Of(PushValue::Null), n);
            Op(0x49, n);
            JumpTo(0x9D, end, n);
            PushStr(n.text, n);
            Push(PushValue::Reg(0), n);
            // A var loop variable inside a function is defined local with 0x3C; otherwise it is
            // set with 0x1D, as a plain name assignment is.
            Op(n.flag && inFunction_ ? 0x3C : 0x1D, n);
            // break goes to cleanup, which drains the names still on the stack. The normal exit
            // jumps past cleanup, since the marker has already been taken. continue goes to top.
            loops_.push_back({cleanup, top, true});
            if (!Statement(*n.kids[1])) return false;
            loops_.pop_back();
            JumpTo(0x99, top, n);
            Label(cleanup);
            DrainEnumeration(n);
            Label(end);
            return true;
        }
        case Node::Break: case Node::Continue:
            // The innermost loop takes the jump; Function empties loops_, so loops outside the
            // current function do not count.
            if (loops_.empty())
                return Fail(n, std::string("'") + (n.kind == Node::Break ? "break" : "continue") + "' outside a loop");
            JumpTo(0x99, n.kind == Node::Break ? loops_.back().breakLabel : loops_.back().continueLabel, n);
            return true;
        case Node::Return: {
            // Top-level code cannot return.
            if (!inFunction_) return Fail(n, "'return' outside a function");
            // A bare return gives undefined.
            if (n.kids.empty())
                Push(PushValue::Of(PushValue::Undefined), n);
            else if (!Expr(*n.kids[0], true))
                return false;
            bool inForIn = false;
            for (const Loop& l : loops_) inForIn |= l.forIn;
            if (inForIn) {
                // Names still enumerated sit under the value: keep it aside and drop them.
                StoreRegister(0, n);
                // 0x17 is the code used to discard a value. The return value survives in register
                // 0 while each enclosing for-in, innermost first, drains its names, and it is
                // pushed back before 0x3E.
                Op(0x17, n);
                for (size_t i = loops_.size(); i-- > 0;)
                    if (loops_[i].forIn) DrainEnumeration(n);
                Push(PushValue::Reg(0), n);
            }
            Op(0x3E, n);
            return true;
        }
        default: return Expr(n, false);
        }
    }

    void StoreRegister(uint8_t r, const Node& n) {
        // Writes 0x87 with the register number; callers push PushValue::Reg of the same register
        // to read it back.
        Instruction in;
        in.code = 0x87;
        in.number = r;
        Emit(in, n.line, n.column);
    }

    // Pops enumerated names up to and including the null marker.
    void DrainEnumeration(const Node& n) {
        // Loops over: push null, 0x49 (==), 0x12 (!), then a 0x9D jump back to `again`. It repeats
        // while the compared value is not null, so the null marker is the last value taken.
        const std::string again = NewLabel();
        Label(again);
        Push(PushValue::Of(PushValue::Null), n);
        Op(0x49, n);
        Op(0x12, n);
        JumpTo(0x9D, again, n);
    }

    static bool Simple(const Node& n) {
        // Compound assignment and update evaluate a member target's parts twice, so they accept
        // only targets built from names, this, literals, and member or index steps over them.
        // "a[i] += 1" is allowed; "f().x += 1" is refused.
        switch (n.kind) {
        case Node::Ident: case Node::This: case Node::Num: case Node::Str: return true;
        case Node::Member: return Simple(*n.kids[0]);
        case Node::Index: return Simple(*n.kids[0]) && Simple(*n.kids[1]);
        default: return false;
        }
    }

    // Pushes the object and the key of a member target.
    bool TargetParts(const Node& t) {
        // Leaves the object and then the key on the stack: the member name as a string, or the
        // value of the index expression.
        if (!Expr(*t.kids[0], true)) return false;
        if (t.kind == Node::Member) {
            PushStr(t.text, t);
            return true;
        }
        return Expr(*t.kids[1], true);
    }

    static uint8_t BinaryCode(const std::string& op) {
        // Returns 0 for operators not listed; <=, >=, != and !== are not looked up here but built
        // in Expr.
        static const std::unordered_map<std::string, uint8_t> codes = {
            {"+", 0x47}, {"-", 0x0B}, {"*", 0x0C}, {"/", 0x0D}, {"%", 0x3F}, {"<", 0x48}, {">", 0x67},
            {"==", 0x49}, {"===", 0x66}, {"&", 0x60}, {"|", 0x61}, {"^", 0x62}, {"<<", 0x63},
            {">>", 0x64}, {">>>", 0x65}, {"instanceof", 0x54}};
        auto it = codes.find(op);
        return it == codes.end() ? 0 : it->second;
    }

    bool Builtin(const Node& call, bool want, bool& handled) {
        // Compiles calls of known global names to their own instructions when the callee is a
        // plain name and the argument count fits. Otherwise `handled` stays false and Expr
        // compiles an ordinary call. These forms leave no value, so noValue pushes undefined when
        // one is wanted.
        handled = false;
        const Node& callee = *call.kids[0];
        if (callee.kind != Node::Ident) return true;
        const std::string& f = callee.text;
        const size_t argc = call.kids.size() - 1;
        auto arg = [&](size_t i) -> const Node& { return *call.kids[i + 1]; };
        auto noValue = [&] {
            if (want) Push(PushValue::Of(PushValue::Undefined), call);
        };
        static const std::unordered_map<std::string, uint8_t> frameOps = {
            {"stop", 0x07}, {"play", 0x06}, {"nextFrame", 0x04}, {"prevFrame", 0x05}};
        // The four frame calls take no arguments; "stop(1)" becomes an ordinary call.
        if (frameOps.count(f) && argc == 0) {
            handled = true;
            Op(frameOps.at(f), call);
            noValue();
            return true;
        }
        if (f == "getTimer" && argc == 0) {
            handled = true;
            Op(0x34, call);
            // getTimer leaves a value, which is dropped with 0x17 when none is wanted.
            if (!want) Op(0x17, call);
            return true;
        }
        if (f == "trace" && argc == 1) {
            handled = true;
            if (!Expr(arg(0), true)) return false;
            Op(0x26, call);
            noValue();
            return true;
        }
        if (f == "fscommand" && (argc == 1 || argc == 2)) {
            handled = true;
            const Node& cmd = arg(0);
            // With a literal command and a literal or absent argument, one 0x83 record carries
            // "FSCommand:" plus the command as its name, and the argument as its target.
            const bool literalArgs = argc == 1 || arg(1).kind == Node::Str;
            if (cmd.kind == Node::Str && literalArgs) {
                if (!CheckString(cmd.text, cmd) || (argc == 2 && !CheckString(arg(1).text, arg(1)))) return false;
                Instruction in;
                in.code = 0x83;
                in.name = "FSCommand:" + cmd.text;
                in.target = argc == 2 ? arg(1).text : "";
                Emit(in, call.line, call.column);
            } else {
                // Otherwise the name is built at run time: "FSCommand:" and the command are joined
                // with 0x47, the code for +. Then come the argument or "", and 0x9A with flags 0.
                PushStr("FSCommand:", call);
                if (!Expr(cmd, true)) return false;
                Op(0x47, call);
                if (argc == 2) {
                    if (!Expr(arg(1), true)) return false;
                } else {
                    PushStr("", call);
                }
                Instruction in;
                in.code = 0x9A;
                in.number = 0;
                Emit(in, call.line, call.column);
            }
            noValue();
            return true;
        }
        // The URL loads: GetURL2 with the URL and the target on the stack; the flags give the
        // method (1 GET, 2 POST), 0x40 for a clip target and 0x80 for variables. The *Num
        // forms name the level "_level<n>"; the unload forms load the empty URL.
        struct UrlCall {
            const char* name;
            size_t urlArgs;  // 0: the empty URL
            bool level;
            uint8_t flags;
        };
        static const UrlCall urlCalls[] = {
            {"getURL", 1, false, 0x00},          {"loadMovie", 1, false, 0x40},
            {"loadMovieNum", 1, true, 0x00},     {"loadVariables", 1, false, 0xC0},
            {"loadVariablesNum", 1, true, 0x80}, {"unloadMovie", 0, false, 0x40},
            {"unloadMovieNum", 0, true, 0x00},
        };
        for (const UrlCall& u : urlCalls) {
            if (f != u.name) continue;
            // fixed counts the URL arguments plus the target or level, and one more optional
            // argument is the method. Only getURL may drop its target. Accepted counts: getURL 1
            // to 3; loadMovie, loadVariables and their Num forms 2 to 3; unloadMovie and
            // unloadMovieNum exactly 1. Any other count falls through to an ordinary call.
            const size_t fixed = u.urlArgs + 1;
            const bool getUrl = u.urlArgs == 1 && !u.level && u.flags == 0;
            if (argc < (getUrl ? 1 : fixed) || argc > fixed + (u.urlArgs ? 1 : 0)) return true;
            handled = true;
            uint8_t flags = u.flags;
            if (argc > fixed) {
                const Node& method = arg(fixed);
                // A method that is not a string literal fails. Strings other than GET or POST, in
                // any letter case, add no flag bit. Example: loadVariables(u, t, "post") writes
                // 0xC0 | 2 = 0xC2.
                if (method.kind != Node::Str) return Fail(method, "the method of " + f + " must be a string");
                std::string m = method.text;
                for (char& c : m) c = char(std::toupper(static_cast<unsigned char>(c)));
                if (m == "GET") flags |= 1;
                else if (m == "POST") flags |= 2;
            }
            if (u.urlArgs) {
                if (!Expr(arg(0), true)) return false;
            } else {
                PushStr("", call);
            }
            // Only getURL reaches this with a missing target, which becomes "".
            if (argc < fixed) {
                PushStr("", call);
            } else if (u.level) {
                const Node& level = arg(u.urlArgs);
                // A non-negative whole literal level is folded, so loadMovieNum(u, 3) pushes
                // "_level3". Any other level is joined to "_level" at run time with 0x47.
                if (level.kind == Node::Num && level.number >= 0 && level.number == std::floor(level.number)) {
                    PushStr("_level" + std::to_string(int64_t(level.number)), call);
                } else {
                    PushStr("_level", call);
                    if (!Expr(level, true)) return false;
                    Op(0x47, call);
                }
            } else if (!Expr(arg(u.urlArgs), true)) {
                return false;
            }
            Instruction in;
            in.code = 0x9A;
            in.number = flags;
            Emit(in, call.line, call.column);
            noValue();
            return true;
        }
        if ((f == "gotoAndStop" || f == "gotoAndPlay") && argc == 1) {
            handled = true;
            const bool play = f == "gotoAndPlay";
            const Node& frame = arg(0);
            // A whole literal frame from 1 to 65536 becomes 0x81 with the zero-based frame, so
            // gotoAndStop(1) writes 0. A string literal becomes 0x8C with the label. For
            // gotoAndPlay, both forms are followed by 0x06, the code play() uses.
            if (frame.kind == Node::Num && frame.number >= 1 && frame.number <= 65536 &&
                frame.number == std::floor(frame.number)) {
                Instruction in;
                in.code = 0x81;
                in.number = uint32_t(frame.number) - 1;
                Emit(in, call.line, call.column);
                if (play) Op(0x06, call);
            } else if (frame.kind == Node::Str) {
                if (!CheckString(frame.text, frame)) return false;
                Instruction in;
                in.code = 0x8C;
                in.name = frame.text;
                Emit(in, call.line, call.column);
                if (play) Op(0x06, call);
            } else {
                // Any other frame is computed at run time, and 0x9F carries 1 for play and 0 for
                // stop.
                if (!Expr(frame, true)) return false;
                Instruction in;
                in.code = 0x9F;
                in.number = play ? 1 : 0;
                Emit(in, call.line, call.column);
            }
            noValue();
            return true;
        }
        // No built-in matched, and handled is still false.
        return true;
    }

    bool Expr(const Node& n, bool want) {
        // `want` tells whether the expression must leave its value on the stack. Cases that would
        // leave one drop it with 0x17 when it is not wanted, and literals then push nothing at
        // all.
        switch (n.kind) {
        case Node::Num: {
            if (!want) return true;
            const double d = n.number;
            // Whole numbers within int32 push as integers, except -0, which would lose its sign: 3
            // is an integer, while 2.5, -0 and 3e10 push as doubles.
            if (d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0 && !(d == 0 && std::signbit(d)))
                Push(PushValue::Int(int32_t(d)), n);
            else
                Push(PushValue::Num(d), n);
            return true;
        }
        case Node::Str:
            if (!CheckString(n.text, n)) return false;
            if (want) PushStr(n.text, n);
            return true;
        case Node::Bool:
            if (want) Push(PushValue::Bool(n.flag), n);
            return true;
        case Node::Null:
            if (want) Push(PushValue::Of(PushValue::Null), n);
            return true;
        case Node::Undef:
            if (want) Push(PushValue::Of(PushValue::Undefined), n);
            return true;
        case Node::Ident: case Node::This:
            if (!CheckString(n.text, n)) return false;
            // this is read by name with the same 0x1C a variable uses.
            PushStr(n.kind == Node::This ? "this" : n.text, n);
            Op(0x1C, n);
            if (!want) Op(0x17, n);
            return true;
        case Node::ArrayLit:
            // Elements are pushed last to first and then the count, before 0x42: [1, 2] pushes 2,
            // 1, 2 in one record.
            for (size_t i = n.kids.size(); i-- > 0;)
                if (!Expr(*n.kids[i], true)) return false;
            Push(PushValue::Int(int32_t(n.kids.size())), n);
            Op(0x42, n);
            if (!want) Op(0x17, n);
            return true;
        case Node::ObjectLit:
            // Each key is pushed before its value, in source order, then the pair count before
            // 0x43.
            for (size_t i = 0; i < n.kids.size(); ++i) {
                if (!CheckString(n.names[i], n)) return false;
                PushStr(n.names[i], n);
                if (!Expr(*n.kids[i], true)) return false;
            }
            Push(PushValue::Int(int32_t(n.kids.size())), n);
            Op(0x43, n);
            if (!want) Op(0x17, n);
            return true;
        case Node::Member: case Node::Index:
            // The object and key go first, then 0x4E reads the member.
            if (!TargetParts(n)) return false;
            if (n.kind == Node::Member && !CheckString(n.text, n)) return false;
            Op(0x4E, n);
            if (!want) Op(0x17, n);
            return true;
        case Node::Call: {
            bool handled = false;
            if (!Builtin(n, want, handled)) return false;
            if (handled) return true;
            // Arguments go last to first, then their count; the callee comes last.
            for (size_t i = n.kids.size(); i-- > 1;)
                if (!Expr(*n.kids[i], true)) return false;
            Push(PushValue::Int(int32_t(n.kids.size() - 1)), n);
            const Node& callee = *n.kids[0];
            // A plain name is called through 0x3D. A member or index callee pushes object and key
            // for 0x52. Any other callee value is pushed with undefined in the key's place and
            // also uses 0x52.
            if (callee.kind == Node::Ident) {
                if (!CheckString(callee.text, callee)) return false;
                PushStr(callee.text, n);
                Op(0x3D, n);
            } else if (callee.kind == Node::Member || callee.kind == Node::Index) {
                if (!TargetParts(callee)) return false;
                Op(0x52, n);
            } else {
                if (!Expr(callee, true)) return false;
                Push(PushValue::Of(PushValue::Undefined), n);
                Op(0x52, n);
            }
            if (!want) Op(0x17, n);
            return true;
        }
        case Node::New: {
            for (size_t i = n.kids.size(); i-- > 1;)
                if (!Expr(*n.kids[i], true)) return false;
            Push(PushValue::Int(int32_t(n.kids.size() - 1)), n);
            const Node& callee = *n.kids[0];
            // new takes a plain name through 0x40 or a member through 0x53; any other callee
            // fails.
            if (callee.kind == Node::Ident) {
                PushStr(callee.text, n);
                Op(0x40, n);
            } else if (callee.kind == Node::Member || callee.kind == Node::Index) {
                if (!TargetParts(callee)) return false;
                Op(0x53, n);
            } else {
                return Fail(n, "'new' needs a class name or a member");
            }
            if (!want) Op(0x17, n);
            return true;
        }
        case Node::Func:
            // The definition is treated as leaving the function value, which is dropped when
            // unused.
            if (!Function(n, "")) return false;
            if (!want) Op(0x17, n);
            return true;
        case Node::Unary: {
            const std::string& op = n.text;
            // Negation is computed as 0 minus the operand, so 0 is pushed first. ~ is computed as
            // the operand xor -1 with 0x62, the code for ^: ~5 gives 5 ^ -1 = -6.
            if (op == "-") Push(PushValue::Int(0), n);
            if (!Expr(*n.kids[0], true)) return false;
            if (op == "!") Op(0x12, n);
            else if (op == "-") Op(0x0B, n);
            else if (op == "+") Op(0x4A, n);
            else if (op == "~") {
                Push(PushValue::Int(-1), n);
                Op(0x62, n);
            } else if (op == "typeof") Op(0x44, n);
            if (!want) Op(0x17, n);
            return true;
        }
        case Node::Binary: {
            // Both operands go first, left then right.
            if (!Expr(*n.kids[0], true) || !Expr(*n.kids[1], true)) return false;
            const std::string& op = n.text;
            // The four negated comparisons reuse another code and add 0x12: a <= b compiles as !(a
            // > b) and a >= b as !(a < b), while != and !== negate == and ===.
            if (op == "<=") {
                Op(0x67, n);
                Op(0x12, n);
            } else if (op == ">=") {
                Op(0x48, n);
                Op(0x12, n);
            } else if (op == "!=") {
                Op(0x49, n);
                Op(0x12, n);
            } else if (op == "!==") {
                Op(0x66, n);
                Op(0x12, n);
            } else {
                Op(BinaryCode(op), n);
            }
            if (!want) Op(0x17, n);
            return true;
        }
        case Node::Logical: {
            // Layout: left value, 0x4C, then 0x12 for && only, a 0x9D jump to end, 0x17, right
            // value. When the jump is taken, the copy made by 0x4C is the result; otherwise that
            // copy is dropped and the right value takes its place.
            const std::string end = NewLabel();
            if (!Expr(*n.kids[0], true)) return false;
            Op(0x4C, n);
            if (n.text == "&&") Op(0x12, n);
            JumpTo(0x9D, end, n);
            Op(0x17, n);
            if (!Expr(*n.kids[1], true)) return false;
            Label(end);
            if (!want) Op(0x17, n);
            return true;
        }
        case Node::Cond: {
            // Layout: test, a 0x9D jump to `yes`, the else value, 0x99 to end, then the then value
            // at `yes`. `want` passes to both branches, so an unused conditional leaves nothing.
            const std::string yes = NewLabel(), end = NewLabel();
            if (!Expr(*n.kids[0], true)) return false;
            JumpTo(0x9D, yes, n);
            if (!Expr(*n.kids[2], want)) return false;
            JumpTo(0x99, end, n);
            Label(yes);
            if (!Expr(*n.kids[1], want)) return false;
            Label(end);
            return true;
        }
        case Node::Assign: return Assign(n, want);
        case Node::Update: return Update(n, want);
        default: return Fail(n, "not an expression");
        }
    }

    bool Assign(const Node& n, bool want) {
        const Node& t = *n.kids[0];
        const Node& v = *n.kids[1];
        const bool compound = n.text != "=";
        // A compound operator drops its '=' to find its binary code: "+=" uses "+" and ">>>=" uses
        // ">>>".
        const uint8_t op = compound ? BinaryCode(n.text.substr(0, n.text.size() - 1)) : 0;
        // For a name target the stack must hold the name and then the value before 0x1D. The
        // statement "x += 2" becomes push "x" "x", 0x1C, push 2, 0x47, 0x1D. When the value is
        // wanted, the tail is value, 0x4C, name, 0x4D, 0x1D, which leaves the value behind.
        if (t.kind == Node::Ident) {
            if (!CheckString(t.text, t)) return false;
            if (!want) PushStr(t.text, n);
            if (compound) {
                PushStr(t.text, n);
                Op(0x1C, n);
            }
            if (!Expr(v, true)) return false;
            if (compound) Op(op, n);
            if (want) {
                Op(0x4C, n);
                PushStr(t.text, n);
                Op(0x4D, n);
            }
            Op(0x1D, n);
            return true;
        }
        // Other targets push object and key (twice for compound forms, reading the old value with
        // 0x4E), then the value and 0x4F. A wanted result is kept in register 0 and pushed back
        // afterwards.
        if (compound && !Simple(t)) return Fail(n, "compound assignment to this target is not supported");
        if (!TargetParts(t)) return false;
        if (compound) {
            if (!TargetParts(t)) return false;
            Op(0x4E, n);
        }
        if (!Expr(v, true)) return false;
        if (compound) Op(op, n);
        if (want) StoreRegister(0, n);
        Op(0x4F, n);
        if (want) Push(PushValue::Reg(0), n);
        return true;
    }

    bool Update(const Node& n, bool want) {
        const Node& t = *n.kids[0];
        // 0x50 steps up for ++ and 0x51 steps down for --.
        const uint8_t step = n.text == "++" ? 0x50 : 0x51;
        const bool prefix = n.flag;
        if (t.kind == Node::Ident) {
            if (!CheckString(t.text, t)) return false;
            // An unused update on a name reads and writes it: push the name twice, 0x1C, step,
            // 0x1D.
            if (!want) {
                PushStr(t.text, n);
                PushStr(t.text, n);
                Op(0x1C, n);
                Op(step, n);
                Op(0x1D, n);
                return true;
            }
            PushStr(t.text, n);
            Op(0x1C, n);
            // When wanted, 0x4C goes after the step for the prefix form and before it for the
            // postfix form, so the value left is the new or the old one; the name and 0x4D then
            // set up 0x1D as in Assign.
            if (prefix) {
                Op(step, n);
                Op(0x4C, n);
            } else {
                Op(0x4C, n);
                Op(step, n);
            }
            PushStr(t.text, n);
            Op(0x4D, n);
            Op(0x1D, n);
            return true;
        }
        if (!Simple(t)) return Fail(n, std::string(n.text == "++" ? "increment" : "decrement") + " of this target is not supported");
        // Object and key are pushed twice, once to read with 0x4E and once to write with 0x4F.
        // Register 0 is stored before the step for postfix and after it for prefix, so it holds
        // the old or the new value.
        if (!TargetParts(t) || !TargetParts(t)) return false;
        Op(0x4E, n);
        if (want && !prefix) StoreRegister(0, n);
        Op(step, n);
        if (want && prefix) StoreRegister(0, n);
        Op(0x4F, n);
        if (want) Push(PushValue::Reg(0), n);
        return true;
    }

    // Held by reference, so the options must outlive the Generator.
    const CompileOptions& opt_;
    CompileError& err_;
    std::vector<Instruction> code_;
    std::vector<Loop> loops_;
    bool inFunction_ = false;
    // True only while the last record in code_ is a push that can take more values.
    bool pushOpen_ = false;
    // The bytes counted by LiteralSize in the open push record.
    size_t pushSize_ = 0;
    int labels_ = 0;
};

std::string Format(const CompileOptions& o, const CompileError& e) {
    // Formats file:line:column: message, with the position of the failing token or node.
    return o.fileName + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
}

}  // namespace

bool CompileToInstructions(const std::string& source, const CompileOptions& options,
                           std::vector<Instruction>& out, std::string& error) {
    out.clear();
    error.clear();
    // Starts at 1:1 with no message; the parser and the generator both write into it.
    CompileError err{1, 1, ""};
    std::vector<NodeP> program;
    Parser parser(source, err);
    if (!parser.Program(program)) {
        error = Format(options, err);
        return false;
    }
    Generator gen(options, err);
    if (!gen.Script(program, out)) {
        // A generator failure discards anything already written.
        out.clear();
        error = Format(options, err);
        return false;
    }
    return true;
}

bool CompileScript(const std::string& source, const CompileOptions& options, std::vector<uint8_t>& out,
                   std::string& error) {
    out.clear();
    std::vector<Instruction> program;
    if (!CompileToInstructions(source, options, program, error)) return false;
    // Assemble stores the index of a failing instruction in `at`, and an index past the end falls
    // back to the last instruction. program is never empty here, since Script always ends with the
    // 0x00 op. Label records carry position 0:0.
    size_t at = 0;
    if (!Assemble(program, out, error, &at)) {
        const Instruction& in = at < program.size() ? program[at] : program.back();
        error = options.fileName + ":" + std::to_string(in.line) + ":" + std::to_string(in.column) + ": " + error;
        out.clear();
        return false;
    }
    return true;
}

}  // namespace swf
