#pragma once
// The movie root's side of the host boundary: host values read back into script values,
// the variables a host sets before their level has loaded (kept and set again when the
// level is placed), and the functions scripts expose to the host under a name.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "movieplayer/script/GASInternedString.h"
#include "movieplayer/script/GASScriptValue.h"

#include <cstdarg>

#include "movieplayer/script/GASGlobalCalls.h"

class GASRunEnvironment;
class GASStringTable;
class GmvHostValue;
class GmvSprite;

// A host value as a script value; type codes 9 to 15 leave `out` as it was.
void FromHostValue(GASRunEnvironment* env, const GmvHostValue& value, GASScriptValue* out);

// The values a call pattern ("%d,%ls,%b") takes, in order: 'b' boolean, 'd' integer,
// 'f' number ("%f" and "%hf"), 's' text, 'w' wide text. Letters that take no value ("%n",
// "%u") and what the pattern cannot read add nothing; the call itself reports those.
std::string HostFormatConversions(const char* format);
// The values of a variadic call read as the pattern says.
std::vector<GASHostValue> HostValuesFromArgs(const char* format, va_list args);

struct GmvStickyVariable {
    GASInternedString name;
    GASScriptValue value;
    bool permanent = false;
};

// Level path ("_level0", "_level0.menu", "_level2") to the variables set on it when that
// level is next placed. Set mode 2 makes a variable permanent: set on every placement.
class GmvStickyTable {
public:
    void Remember(GASStringTable* strings, const char* path, const GASScriptValue& value, int setMode);
    // Sets the variables of the sprite's path on it, in list order, and forgets the
    // non-permanent ones.
    void Apply(GmvSprite* sprite);
    void Clear() { entries_.clear(); }
    // Null when the level path has no entry.
    const std::vector<GmvStickyVariable>* Find(const std::string& levelPath) const;

    // The target path of a variable path as the table keys it: "" when the path names
    // nothing to keep.
    static std::string TargetOf(const char* path, std::string* variableName);

private:
    std::unordered_map<std::string, std::vector<GmvStickyVariable>> entries_;
};

// Functions scripts exposed to the host: a host call of the name runs the function with the
// registered object, else the registered character while it lives, as `this`.
class GmvCallbackRegistry {
public:
    struct Entry {
        GASScriptValue thisValue;
        GASScriptValue function;
    };
    void Register(const GASInternedString& name, const GASScriptValue& thisValue, const GASScriptValue& function);
    const Entry* Find(const char* name) const;
    void Clear() { entries_.clear(); }

private:
    std::unordered_map<std::string, Entry> entries_;
};
