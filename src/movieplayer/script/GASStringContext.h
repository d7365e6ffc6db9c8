#pragma once
// What every member operation needs to know about the running script: the movie's string
// table (with the built-in names), its collector, and the SWF version that decides whether
// names match exactly (7 and later) or through their lower-case twins.
#include <cstdint>

#include "movieplayer/script/GASInternedString.h"
#include "movieplayer/script/GASStringTable.h"

class GASRefCountCollector;
class GASRunEnvironment;

class GASStringContext {
public:
    GASStringContext(GASStringTable* table, GASRefCountCollector* gc, uint8_t swfVersion,
                     GASRunEnvironment* runEnv = nullptr)
        : strings(table), collector(gc), version(swfVersion), env(runEnv) {}

    const GASInternedString& GetBuiltin(int number) const { return strings->GetBuiltin(number); }
    GASInternedString CreateString(const char* text) const { return strings->Intern(text); }
    bool IsCaseSensitive() const { return version >= 7; }
    // Two names by this version's rule.
    bool NamesEqual(const GASInternedString& a, const GASInternedString& b) const {
        return IsCaseSensitive() ? a == b : a.EqualsIgnoreCase(b);
    }

    GASStringTable* strings;
    GASRefCountCollector* collector;
    uint8_t version;
    // The running environment, for the calls members make (setters, watch points); null
    // for native code that runs none.
    GASRunEnvironment* env;
};
