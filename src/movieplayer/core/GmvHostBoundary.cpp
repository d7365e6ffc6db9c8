/*
 * Turns host values into script values, a printf-like call pattern into the values a variadic call
 * carries, keeps variables a host sets on a level path until a sprite at that path is placed, and
 * maps names to functions scripts registered. HostValuesFromArgs reads the va_list in exactly the
 * order HostFormatConversions gives, so both must agree on every conversion letter. Remember keys
 * entries through TargetOf while Apply looks them up by the sprite's built target path, so the two
 * path forms have to match.
 */
#include "movieplayer/core/GmvHostBoundary.h"

#include <cstring>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASStringTable.h"
#include "movieplayer/script/GmvHostValue.h"

void FromHostValue(GASRunEnvironment* env, const GmvHostValue& value, GASScriptValue* out) {
    // Flag_Requested stays in the switched value, so only values whose masked type equals a listed
    // code are converted; the rest reach default and leave out unchanged.
    switch (value.type & (GmvHostValue::TypeMask | GmvHostValue::Flag_Requested)) {
    case GmvHostValue::Undefined:
        out->SetUndefined();
        return;
    case GmvHostValue::Null:
        out->SetNull();
        return;
    case GmvHostValue::Boolean:
        out->SetBool(value.payload.b);
        return;
    case GmvHostValue::Number:
        out->SetNumber(value.payload.d);
        return;
    case GmvHostValue::String:
        if (value.IsManaged()) out->SetString(GASInternedString(value.payload.string));
        else out->SetString(env->GetStrings()->Intern(value.payload.text ? value.payload.text : ""));
        return;
    case GmvHostValue::WideString: {
        const char16_t* wide = value.payload.wideText ? value.payload.wideText : u"";
        // Sized from the UTF-8 length, encoded in place, then interned.
        std::string text(GUtf8::GetEncodedLength(wide), '\0');
        GUtf8::EncodeString(text.data(), wide);
        out->SetString(env->GetStrings()->Intern(text.c_str()));
        return;
    }
    case GmvHostValue::Object:
    case GmvHostValue::Array:
        out->SetObject(value.payload.object);
        return;
    case GmvHostValue::DisplayObject:
        // A null character leaves out unchanged.
        if (value.payload.character) out->SetCharacterRef(value.payload.character);
        return;
    default:
        return;
    }
}

std::string HostFormatConversions(const char* format) {
    std::string kinds;
    if (!format) return kinds;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        // Example: "%d,%ls,%hf" gives "dwf".
        switch (p[1]) {
        case 'b': case 'd': case 'f': case 's': kinds.push_back(p[1]); ++p; break;
        case 'h':
            if (p[2] == 'f') kinds.push_back('f');
            // Two-letter forms skip both letters, but a pattern ending after h or l stops at its
            // terminator instead of running past it.
            p += p[2] ? 2 : 1;
            break;
        case 'l':
            if (p[2] == 's') kinds.push_back('w');
            p += p[2] ? 2 : 1;
            break;
        case '\0': break;
        // Other letters, including a second %, are skipped and take no value.
        default: ++p; break;
        }
    }
    return kinds;
}

std::vector<GASHostValue> HostValuesFromArgs(const char* format, va_list args) {
    std::vector<GASHostValue> values;
    for (char kind : HostFormatConversions(format)) {
        switch (kind) {
        // Varargs promote bool to int, so booleans are read as int.
        case 'b': values.push_back(GASHostValue::Of(va_arg(args, int) != 0)); break;
        case 'd': values.push_back(GASHostValue::Of(int32_t(va_arg(args, int)))); break;
        case 'f': values.push_back(GASHostValue::Of(va_arg(args, double))); break;
        case 's': values.push_back(GASHostValue::Of(va_arg(args, const char*))); break;
        // Only 'w' is left, read as wide text.
        default: values.push_back(GASHostValue::Of(va_arg(args, const char16_t*))); break;
        }
    }
    return values;
}

// ---- Sticky variables ---------------------------------------------------------------------

std::string GmvStickyTable::TargetOf(const char* path, std::string* variableName) {
    const char* end = path + std::strlen(path);
    const char* split = nullptr;
    for (const char* p = path; p < end; ++p)
        if (*p == '.' || *p == ':') split = p;
    std::string target;
    if (split) {
        target.assign(path, split);
        variableName->assign(split + 1, end);
    } else {
        variableName->assign(path, end);
        if (variableName->empty()) return target;
        // A plain name belongs to "_level0"; an empty path gives "" so nothing is kept.
        return "_level0";
    }
    if (target.size() > 4 && target.compare(0, 5, "_root") == 0) target.replace(0, 5, "_level0");
    // "_root.menu" has become "_level0.menu"; a target such as "menu" becomes "_level0.menu".
    if (target.compare(0, 6, "_level") != 0) target.insert(0, "_level0.");
    return target;
}

void GmvStickyTable::Remember(GASStringTable* strings, const char* path, const GASScriptValue& value, int setMode) {
    std::string name;
    const std::string target = TargetOf(path, &name);
    if (target.empty()) return;
    // Set mode 2 makes the variable permanent.
    const bool permanent = setMode == 2;
    GASInternedString interned = strings->Intern(name.c_str());
    auto found = entries_.find(target);
    if (found == entries_.end()) {
        entries_[target].push_back(GmvStickyVariable{interned, value, permanent});
        return;
    }
    std::vector<GmvStickyVariable>& list = found->second;
    for (GmvStickyVariable& v : list) {
        if (std::strcmp(v.name.ToCStr(), interned.ToCStr()) != 0) continue;
        // An existing name keeps its place; permanence is only ever added, never cleared by a
        // later set.
        v.value = value;
        if (permanent) v.permanent = true;
        return;
    }
    // The list is never empty here, since Apply erases emptied lists, so a new name goes in after
    // the first entry.
    list.insert(list.begin() + 1, GmvStickyVariable{interned, value, permanent});
}

void GmvStickyTable::Apply(GmvSprite* sprite) {
    if (entries_.empty() || !sprite) return;
    GString path;
    sprite->BuildTargetPath(&path);
    auto found = entries_.find(path.ToCStr());
    if (found == entries_.end()) return;
    GASRunEnvironment* env = sprite->QueryEnvironment();
    std::vector<GmvStickyVariable>& list = found->second;
    if (env) {
        const GASStringContext context = env->GetContext();
        // Without an environment nothing is set, but non-permanent variables are still dropped.
        for (const GmvStickyVariable& v : list) sprite->SetMember(context, v.name, v.value, 0);
    }
    std::erase_if(list, [](const GmvStickyVariable& v) { return !v.permanent; });
    if (list.empty()) entries_.erase(found);
}

const std::vector<GmvStickyVariable>* GmvStickyTable::Find(const std::string& levelPath) const {
    auto found = entries_.find(levelPath);
    return found == entries_.end() ? nullptr : &found->second;
}

// ---- Callbacks ----------------------------------------------------------------------------

void GmvCallbackRegistry::Register(const GASInternedString& name, const GASScriptValue& thisValue,
                                   const GASScriptValue& function) {
    // Registering a name again replaces its this value and function.
    Entry& entry = entries_[name.ToCStr()];
    entry.thisValue = thisValue;
    entry.function = function;
}

const GmvCallbackRegistry::Entry* GmvCallbackRegistry::Find(const char* name) const {
    auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : &found->second;
}
