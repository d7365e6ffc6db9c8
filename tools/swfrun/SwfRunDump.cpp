// The display lists after a frame, as lines a test can compare: the shape of the tree and
// each character's place in it. Frames are counted from 1 here, as in the "frame K" lines.
#include <cstdio>

#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/GmvCharacterRef.h"
#include "swfrun/SwfRun.h"

namespace swfrun {
namespace {

// Writes one line per entry of the sprite's display list, in list order. After its own line, any
// child that is a script character of sprite type has its whole subtree written one nesting step
// deeper, so a child's lines always follow its parent's line.
void DumpList(GmvSprite& sprite, int nesting, std::string& out) {
    const GmvDepthList& list = sprite.GetDisplayList();
    for (size_t i = 0; i < list.GetCount(); ++i) {
        GmvCharacter* c = list.GetAt(i);
        std::string name = "-";
        if (c->IsScriptCharacter()) {
            auto* s = static_cast<GmvScriptCharacter*>(c);
            const GmvCharacterRef* ref = s->PeekCharacterRef();
            // The instance name is printed only when the character has a character ref, lacks
            // Flag_Unnamed and has a non-empty name; every other character shows "-".
            if (ref && !s->HasFlag(GmvScriptCharacter::Flag_Unnamed) && !ref->name.IsEmpty())
                name.assign(ref->name.ToCStr(), ref->name.GetSize());
        }
        const GMatrix2D& m = c->GetMatrix();
        char numbers[200];
        // Prints a b c d as M[0][0], M[1][0], M[0][1], M[1][1]; the translation is divided by 20
        // to turn twips into pixels (tx 200 prints as 10); the create frame gets 1 added so it
        // counts from 1 like "frame K".
        std::snprintf(numbers, sizeof numbers, " %g %g %g %g %g %g %u\n", double(m.M[0][0]), double(m.M[1][0]),
                      double(m.M[0][1]), double(m.M[1][1]), double(m.M[0][2]) / 20.0, double(m.M[1][2]) / 20.0,
                      unsigned(c->GetCreateFrame()) + 1);
        out.append(size_t(nesting) * 2, ' ');
        // Depth is printed relative to GmvSprite::kTimelineDepthEnd, as scripts see it, not as the
        // raw list depth.
        out += std::to_string(c->GetDepth() - GmvSprite::kTimelineDepthEnd) + " " + std::to_string(c->GetId()) + " " +
               name + numbers;
        if (c->IsScriptCharacter() && static_cast<GmvScriptCharacter*>(c)->QueryObjectType() == GASObjectType_Sprite)
            DumpList(*static_cast<GmvSprite*>(c), nesting + 1, out);
    }
}

}  // namespace

std::string DumpDisplayLists(GmvMovieRoot& root, uint32_t frame) {
    std::string out = "frame " + std::to_string(frame) + "\n";
    int number = 0;
    // GetLevelAt returning null ends the loop; the printed level is the number it reports, not the
    // index i; each level's characters start at nesting 1, two spaces in.
    for (size_t i = 0; GmvSprite* level = root.GetLevelAt(i, &number); ++i) {
        out += "level " + std::to_string(number) + "\n";
        DumpList(*level, 1, out);
    }
    return out;
}

}  // namespace swfrun
