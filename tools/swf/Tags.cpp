/*
 * Builds the tags of a movie. Each public function writes one tag's body with a BitWriter and
 * hands it to Finish, which keeps the code, the body and the writer's error text. Bad input is
 * recorded through Fail instead of stopping the write, so a body is produced even then. Many
 * descriptions carry optional counts, lengths, sizes or offsets that, when set, are written in
 * place of the computed value and skip its range check. AppendTags turns a list of tags into bytes
 * with headers and reports the first error; DefineSprite uses it to nest tags inside a sprite
 * body.
 */
#include "swf/Tags.h"

#include <algorithm>

namespace swf {

namespace {

// Reads the writer's error before taking its bytes; a tag with an error still carries its body.
Tag Finish(uint16_t code, BitWriter& w) {
    Tag t;
    t.code = code;
    t.error = w.Error();
    t.body = w.Take();
    return t;
}

// Writes a reserved zero word and the union of all event flags. Each event then follows with its
// flags, byte length, optional key code and action bytes, and a zero event word ends the block
// when `terminate` is set.
void WriteClipActions(BitWriter& w, const ClipActions& c, bool wideEvents) {
    // Event flags take 32 bits when wideEvents is set; otherwise they are cut to their low 16
    // bits.
    auto eventWord = [&](uint32_t v) {
        if (wideEvents)
            w.U32(v);
        else
            w.U16(uint16_t(v));
    };
    uint32_t all = 0;
    for (const ClipEvent& e : c.events) all |= e.events;
    w.U16(0);
    // allEvents, when set, replaces the union: events 0x01 and 0x04 otherwise give 0x05.
    eventWord(c.allEvents.value_or(all));
    for (const ClipEvent& e : c.events) {
        // Bit 0x20000 adds a key code byte, and only in the wide form; the computed length counts
        // that byte, so 10 action bytes give a length of 11.
        const bool keyPress = wideEvents && (e.events & 0x20000);
        eventWord(e.events);
        w.U32(e.length.value_or(uint32_t(e.actions.size() + (keyPress ? 1 : 0))));
        if (keyPress) w.U8(e.keyCode);
        w.Raw(e.actions);
    }
    if (c.terminate) eventWord(0);
}

void WriteAssetEntries(BitWriter& w, const std::vector<AssetEntry>& entries,
                       std::optional<uint16_t> count) {
    // With an explicit count nothing is checked. Without one, more than 65535 entries fail, and
    // the count written is the size cut to 16 bits.
    if (!count && entries.size() > 0xFFFF) w.Fail("more than 65535 assets");
    w.U16(count.value_or(uint16_t(entries.size())));
    for (const AssetEntry& e : entries) {
        w.U16(e.id);
        w.String(e.name, e.terminate);
    }
}

// The first byte holds the start cap in bits 7-6, the join in 5-4, then fill, no horizontal scale,
// no vertical scale and pixel hinting in bits 3 to 0. The second byte holds no-close in bit 2 and
// the end cap in bits 1-0; caps and join are masked to two bits.
void WriteLineFlags(BitWriter& w, uint8_t startCap, uint8_t join, bool hasFill, bool noHScale,
                    bool noVScale, bool pixelHinting, bool noClose, uint8_t endCap) {
    w.U8(uint8_t((startCap & 3) << 6 | (join & 3) << 4 | (hasFill ? 0x08 : 0) |
                 (noHScale ? 0x04 : 0) | (noVScale ? 0x02 : 0) | (pixelHinting ? 0x01 : 0)));
    w.U8(uint8_t((noClose ? 0x04 : 0) | (endCap & 3)));
}

// Type 0x00 writes start and end colors. A type with bit 0x10 writes matrices and paired gradient
// records, plus two focal points for 0x13, and bit 0x40 writes a bitmap id and matrices. Any other
// type writes the type byte alone, and bit 0x10 is tested before 0x40.
void WriteMorphFill(BitWriter& w, const MorphFillStyle& f, int version) {
    w.U8(f.type);
    if (f.type == 0x00) {
        WriteRgba(w, f.startColor);
        WriteRgba(w, f.endColor);
    } else if (f.type & 0x10) {
        WriteMatrix(w, f.startMatrix);
        WriteMatrix(w, f.endMatrix);
        if (f.startGradient.size() != f.endGradient.size())
            w.Fail("morph gradients need as many start as end records");
        // Unequal lists fail but still write the shorter length, so each written pair has both
        // ends.
        const size_t n = std::min(f.startGradient.size(), f.endGradient.size());
        if (n > 15) w.Fail("a gradient holds at most 15 records");
        // In version 2 the count shares one byte with spread and interpolation and is masked to
        // four bits, which is why at most 15 records fit.
        if (version >= 2)
            w.U8(uint8_t((f.spread & 3) << 6 | (f.interpolation & 3) << 4 | (n & 0x0F)));
        else
            w.U8(uint8_t(n));
        for (size_t i = 0; i < n; ++i) {
            w.U8(f.startGradient[i].ratio);
            WriteRgba(w, f.startGradient[i].color);
            w.U8(f.endGradient[i].ratio);
            WriteRgba(w, f.endGradient[i].color);
        }
        if (f.type == 0x13) {
            w.I16(f.startFocal);
            w.I16(f.endFocal);
        }
    } else if (f.type & 0x40) {
        w.U16(f.bitmapId);
        WriteMatrix(w, f.startMatrix);
        WriteMatrix(w, f.endMatrix);
    }
}

void WriteMorphCount(BitWriter& w, size_t n) {
    // Counts of 255 and above are written as the escape byte 0xFF followed by a 16-bit count: 254
    // takes one byte and 300 takes three.
    if (n >= 255) {
        if (n > 0xFFFF) w.Fail("morph style count beyond 65535");
        w.U8(0xFF);
        w.U16(uint16_t(n));
    } else {
        w.U8(uint8_t(n));
    }
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

// Appends each tag as header plus body. The first error seen, from a tag or from the checks here,
// is kept in `error` and later ones are ignored; every tag is still appended.
void AppendTags(std::vector<uint8_t>& out, const std::vector<Tag>& tags, std::string& error) {
    for (const Tag& t : tags) {
        if (!t.error.empty() && error.empty()) error = t.error;
        // The header keeps only ten bits of the code, so 1024 would be written as 0.
        if (t.code > 1023 && error.empty()) error = "tag code " + std::to_string(t.code) + " beyond 1023";
        ByteWriter h;
        // An explicit length is written as given, while the whole body is appended regardless.
        const int64_t length = t.length ? int64_t(*t.length) : int64_t(t.body.size());
        if (!t.length && t.body.size() > 0x7FFFFFFF && error.empty()) error = "tag body beyond 2 GB";
        // Lengths 0 to 62 fit the short header, with the code in the top ten bits and the length
        // in the low six: code 1 with length 0 gives 0x0040. Length 63 and above, or forceLong,
        // writes 0x3F in the low six bits followed by a 32-bit length.
        if (!t.forceLong && length >= 0 && length < 0x3F) {
            h.U16(uint16_t((t.code & 0x3FF) << 6 | uint16_t(length)));
        } else {
            h.U16(uint16_t((t.code & 0x3FF) << 6 | 0x3F));
            h.I32(int32_t(length));
        }
        Append(out, h.Bytes());
        Append(out, t.body);
    }
}

Tag RawTag(uint16_t code, std::vector<uint8_t> body) {
    Tag t;
    t.code = code;
    t.body = std::move(body);
    return t;
}

Tag EndTag() { return RawTag(code::End, {}); }
Tag ShowFrameTag() { return RawTag(code::ShowFrame, {}); }

// A version outside 1 to 4 fails but is clamped, so the code table is still indexed in range:
// version 7 is written as DefineShape4.
Tag DefineShape(const ShapeTag& s) {
    static const uint16_t codes[] = {code::DefineShape, code::DefineShape2, code::DefineShape3,
                                     code::DefineShape4};
    BitWriter w;
    if (s.version < 1 || s.version > 4) w.Fail("shape version must be 1 to 4");
    const int version = std::clamp(s.version, 1, 4);
    w.U16(s.id);
    WriteRect(w, s.bounds);
    // Only version 4 carries edge bounds and a flags byte after the bounds.
    if (version == 4) {
        WriteRect(w, s.edgeBounds);
        w.U8(s.flags);
    }
    WriteShapeWithStyle(w, s.shape, version);
    return Finish(codes[version - 1], w);
}

Tag DefineMorphShape(const MorphShapeTag& m) {
    // Three writers are used because the offset to the end edges precedes the styles. `head` takes
    // the bounds, `styles` the fill and line styles followed by the start edges, and `ends` the
    // end edges.
    BitWriter head, styles, ends;
    if (m.version != 1 && m.version != 2) head.Fail("morph shape version must be 1 or 2");
    head.U16(m.id);
    WriteRect(head, m.startBounds);
    WriteRect(head, m.endBounds);
    if (m.version == 2) {
        WriteRect(head, m.startEdgeBounds);
        WriteRect(head, m.endEdgeBounds);
        head.U8(m.flags);
    }
    WriteMorphCount(styles, m.fills.size());
    for (const MorphFillStyle& f : m.fills) WriteMorphFill(styles, f, m.version);
    WriteMorphCount(styles, m.lines.size());
    for (const MorphLineStyle& l : m.lines) {
        styles.U16(l.startWidth);
        styles.U16(l.endWidth);
        // Version 2 lines write flags, plus a miter limit for join 2. A line with a fill style
        // writes that fill instead of its two colors.
        if (m.version == 2) {
            WriteLineFlags(styles, l.startCap, l.join, l.fill.has_value(), l.noHScale, l.noVScale,
                           l.pixelHinting, l.noClose, l.endCap);
            if (l.join == 2) styles.U16(l.miterLimit);
            if (l.fill) {
                WriteMorphFill(styles, *l.fill, m.version);
                continue;
            }
        }
        WriteRgba(styles, l.startColor);
        WriteRgba(styles, l.endColor);
    }
    // Both edge sets are written with shape version 3 and the counts of the fill and line styles.
    WriteShapeRecords(styles, m.startEdges, 3, m.fills.size(), m.lines.size());
    WriteShapeRecords(ends, m.endEdges, 3, m.fills.size(), m.lines.size());
    head.Merge(styles);
    head.Merge(ends);
    const std::vector<uint8_t> mid = styles.Take();
    // Unless `offset` overrides it, the offset is the byte count of the styles plus the start
    // edges, so it reaches from the end of this field to the end edges.
    head.U32(m.offset.value_or(uint32_t(mid.size())));
    head.Raw(mid);
    head.Raw(ends.Take());
    return Finish(m.version == 2 ? code::DefineMorphShape2 : code::DefineMorphShape, head);
}

Tag DefineSprite(uint16_t id, const std::vector<Tag>& tags, std::optional<uint16_t> frameCount,
                 bool appendEnd) {
    // The frame count is the number of ShowFrame tags among `tags`, unless frameCount is given.
    uint16_t frames = 0;
    for (const Tag& t : tags)
        if (t.code == code::ShowFrame) ++frames;
    Tag t;
    t.code = code::DefineSprite;
    ByteWriter head;
    head.U16(id);
    head.U16(frameCount.value_or(frames));
    t.body = head.Take();
    // Errors of nested tags and of their headers land in the sprite's own error; an End tag goes
    // last only when appendEnd is set.
    AppendTags(t.body, tags, t.error);
    if (appendEnd) AppendTags(t.body, {EndTag()}, t.error);
    return t;
}

Tag DefineButton(const ButtonTag& b) {
    BitWriter w, records;
    if (b.version != 1 && b.version != 2) w.Fail("button version must be 1 or 2");
    // Records go into their own writer first because version 2 needs their size for the action
    // offset.
    for (const ButtonRecord& r : b.records) {
        const bool filters = r.hasFilterList || !r.filters.empty();
        // The state bits are combined with 0x10 for a filter list and 0x20 for a blend mode, and
        // the matching fields follow in that order.
        records.U8(uint8_t(r.states | (filters ? 0x10 : 0) | (r.blendMode ? 0x20 : 0)));
        records.U16(r.characterId);
        records.U16(r.depth);
        WriteMatrix(records, r.matrix);
        if (b.version == 2) WriteCxForm(records, r.cxform, true);
        if (filters) WriteFilterList(records, r.filters);
        if (r.blendMode) records.U8(*r.blendMode);
    }
    if (b.terminateRecords) records.U8(0);
    w.Merge(records);
    w.U16(b.id);
    if (b.version == 1) {
        w.Raw(records.Take());
        w.Raw(b.actions);
        return Finish(code::DefineButton, w);
    }
    w.U8(b.trackAsMenu ? 1 : 0);
    const std::vector<uint8_t> recordBytes = records.Take();
    // The offset counts from the offset field itself, 2 bytes plus the records, so 20 bytes of
    // records give 22. It is 0 when there are no conditions.
    const size_t offset = b.conditions.empty() ? 0 : 2 + recordBytes.size();
    if (!b.actionOffset && offset > 0xFFFF) w.Fail("button records beyond the 16-bit action offset");
    w.U16(b.actionOffset.value_or(uint16_t(offset)));
    w.Raw(recordBytes);
    for (size_t i = 0; i < b.conditions.size(); ++i) {
        const ButtonCondAction& c = b.conditions[i];
        const bool last = i + 1 == b.conditions.size();
        // Each condition's size covers its 4 header bytes and its actions; the last condition
        // writes 0.
        const size_t size = last ? 0 : 4 + c.actions.size();
        if (!c.size && size > 0xFFFF) w.Fail("button condition action beyond 65535 bytes");
        w.U16(c.size.value_or(uint16_t(size)));
        w.U16(c.conditions);
        w.Raw(c.actions);
    }
    return Finish(code::DefineButton2, w);
}

Tag DefineEditText(const EditTextTag& e) {
    BitWriter w;
    w.U16(e.id);
    WriteRect(w, e.bounds);
    // The flags start on a byte boundary after the bit-packed rectangle, sixteen of them in a
    // fixed order, and the optional fields follow in flag order.
    w.Align();
    w.Flag(e.initialText.has_value());
    w.Flag(e.wordWrap);
    w.Flag(e.multiline);
    w.Flag(e.password);
    w.Flag(e.readOnly);
    w.Flag(e.textColor.has_value());
    w.Flag(e.maxLength.has_value());
    w.Flag(e.fontId.has_value());
    w.Flag(e.hasFontClass);
    w.Flag(e.autoSize);
    w.Flag(e.layout.has_value());
    w.Flag(e.noSelect);
    w.Flag(e.border);
    w.Flag(e.wasStatic);
    w.Flag(e.html);
    w.Flag(e.useOutlines);
    if (e.fontId) w.U16(*e.fontId);
    if (e.hasFontClass && e.fontClass) w.String(*e.fontClass);
    // The font height is written only together with a font id, whatever fontHeight holds.
    if (e.fontId) w.U16(e.fontHeight);
    if (e.textColor) WriteRgba(w, *e.textColor);
    if (e.maxLength) w.U16(*e.maxLength);
    if (e.layout) {
        w.U8(e.layout->align);
        w.U16(e.layout->leftMargin);
        w.U16(e.layout->rightMargin);
        w.I16(e.layout->indent);
        w.I16(e.layout->leading);
    }
    w.String(e.variableName);
    if (e.initialText) w.String(*e.initialText);
    return Finish(code::DefineEditText, w);
}

Tag CSMTextSettings(uint16_t textId, uint8_t useFlashType, uint8_t gridFit, float thickness,
                    float sharpness) {
    BitWriter w;
    w.U16(textId);
    // Two bits of the font type, three of grid fit and three reserved zeros fill one byte before
    // the two floats and a trailing zero byte.
    w.UB(2, useFlashType);
    w.UB(3, gridFit);
    w.UB(3, 0);
    w.F32(thickness);
    w.F32(sharpness);
    w.U8(0);
    return Finish(code::CSMTextSettings, w);
}

Tag DefineText(const TextTag& t) {
    BitWriter w;
    if (t.version != 1 && t.version != 2) w.Fail("text version must be 1 or 2");
    // The widths are the smallest that hold every glyph index and every signed advance of all
    // records; a glyphBits or advanceBits of 0 or more is used instead.
    int glyphBits = 0, advanceBits = 0;
    for (const TextRecord& r : t.records)
        for (const auto& [index, advance] : r.glyphs) {
            glyphBits = std::max(glyphBits, UnsignedBits(index));
            advanceBits = std::max(advanceBits, SignedBits(advance));
        }
    if (t.glyphBits >= 0) glyphBits = t.glyphBits;
    if (t.advanceBits >= 0) advanceBits = t.advanceBits;
    w.U16(t.id);
    WriteRect(w, t.bounds);
    WriteMatrix(w, t.matrix);
    w.U8(uint8_t(glyphBits));
    w.U8(uint8_t(advanceBits));
    for (const TextRecord& r : t.records) {
        // 0x80 marks a style record, and bits 0x08, 0x04, 0x02 and 0x01 tell whether a font,
        // color, y offset and x offset follow. An offset set to 0 still counts as present.
        w.U8(uint8_t(0x80 | (r.fontId ? 0x08 : 0) | (r.color ? 0x04 : 0) | (r.yOffset ? 0x02 : 0) |
                     (r.xOffset ? 0x01 : 0)));
        if (r.fontId) w.U16(*r.fontId);
        if (r.color) {
            // DefineText2 stores colors with alpha, DefineText without.
            if (t.version == 2)
                WriteRgba(w, *r.color);
            else
                WriteRgb(w, *r.color);
        }
        if (r.xOffset) w.I16(*r.xOffset);
        if (r.yOffset) w.I16(*r.yOffset);
        if (r.fontId) w.U16(r.textHeight);
        // More than 255 glyphs fail unless glyphCount gives the count; the count written is then
        // cut to 8 bits.
        if (!r.glyphCount && r.glyphs.size() > 255) w.Fail("a text record holds at most 255 glyphs");
        w.U8(r.glyphCount.value_or(uint8_t(r.glyphs.size())));
        for (const auto& [index, advance] : r.glyphs) {
            w.UB(glyphBits, index);
            w.SB(advanceBits, advance);
        }
        // Glyph entries are bit-packed, so each record is padded to end on a byte boundary.
        w.Align();
    }
    if (t.terminate) w.U8(0);
    return Finish(t.version == 2 ? code::DefineText2 : code::DefineText, w);
}

Tag PlaceObject(uint16_t characterId, uint16_t depth, const Matrix& m,
                const std::optional<CxForm>& cxform) {
    BitWriter w;
    w.U16(characterId);
    w.U16(depth);
    WriteMatrix(w, m);
    if (cxform) WriteCxForm(w, *cxform, false);
    return Finish(code::PlaceObject, w);
}

namespace {

// The first byte flags, from bit 7 down, clip actions, clip depth, name, ratio, color transform,
// matrix, character and move. The fields follow from the lowest bit up, clip actions last.
// PlaceObject3 adds a second flag byte for cache-as-bitmap, blend mode and filters.
Tag WritePlace(const PlaceTag& p, bool third, bool wideEvents) {
    BitWriter w;
    w.U8(uint8_t((p.clipActions ? 0x80 : 0) | (p.clipDepth ? 0x40 : 0) | (p.name ? 0x20 : 0) |
                 (p.ratio ? 0x10 : 0) | (p.cxform ? 0x08 : 0) | (p.matrix ? 0x04 : 0) |
                 (p.characterId ? 0x02 : 0) | (p.move ? 0x01 : 0)));
    if (third) w.U8(uint8_t((p.cacheAsBitmap ? 0x04 : 0) | (p.blendMode ? 0x02 : 0) | (p.filters ? 0x01 : 0)));
    w.U16(p.depth);
    if (p.characterId) w.U16(*p.characterId);
    if (p.matrix) WriteMatrix(w, *p.matrix);
    if (p.cxform) WriteCxForm(w, *p.cxform, true);
    if (p.ratio) w.U16(*p.ratio);
    if (p.name) w.String(*p.name);
    if (p.clipDepth) w.U16(*p.clipDepth);
    if (third) {
        if (p.filters) WriteFilterList(w, *p.filters, p.filterCount);
        if (p.blendMode) w.U8(*p.blendMode);
        if (p.cacheAsBitmap) w.U8(*p.cacheAsBitmap);
    }
    if (p.clipActions) WriteClipActions(w, *p.clipActions, wideEvents);
    return Finish(third ? code::PlaceObject3 : code::PlaceObject2, w);
}

}  // namespace

// Clip events are 32 bits wide from version 6 on; PlaceObject3 always uses the wide form.
Tag PlaceObject2(const PlaceTag& p, uint8_t swfVersion) { return WritePlace(p, false, swfVersion >= 6); }
Tag PlaceObject3(const PlaceTag& p) { return WritePlace(p, true, true); }

Tag RemoveObject(uint16_t characterId, uint16_t depth) {
    BitWriter w;
    w.U16(characterId);
    w.U16(depth);
    return Finish(code::RemoveObject, w);
}

Tag RemoveObject2(uint16_t depth) {
    BitWriter w;
    w.U16(depth);
    return Finish(code::RemoveObject2, w);
}

Tag FrameLabel(const std::string& name, bool terminate) {
    BitWriter w;
    w.String(name, terminate);
    return Finish(code::FrameLabel, w);
}

Tag DoAction(const std::vector<uint8_t>& actions) { return RawTag(code::DoAction, actions); }

Tag DoInitAction(uint16_t spriteId, const std::vector<uint8_t>& actions) {
    BitWriter w;
    w.U16(spriteId);
    w.Raw(actions);
    return Finish(code::DoInitAction, w);
}

Tag SetBackgroundColor(Rgba c) {
    BitWriter w;
    WriteRgb(w, c);
    return Finish(code::SetBackgroundColor, w);
}

// Without a password the body is empty; with one, a zero 16-bit word precedes the string.
Tag Protect(const std::optional<std::string>& password) {
    BitWriter w;
    if (password) {
        w.U16(0);
        w.String(*password);
    }
    return Finish(code::Protect, w);
}

Tag FileAttributes(uint32_t flags) {
    BitWriter w;
    w.U32(flags);
    return Finish(code::FileAttributes, w);
}

Tag Metadata(const std::string& text) {
    BitWriter w;
    w.String(text);
    return Finish(code::Metadata, w);
}

Tag DefineScalingGrid(uint16_t characterId, const Rect& splitter) {
    BitWriter w;
    w.U16(characterId);
    WriteRect(w, splitter);
    return Finish(code::DefineScalingGrid, w);
}

Tag SetTabIndex(uint16_t depth, uint16_t tabIndex) {
    BitWriter w;
    w.U16(depth);
    w.U16(tabIndex);
    return Finish(code::SetTabIndex, w);
}

Tag ExportAssets(const std::vector<AssetEntry>& entries, std::optional<uint16_t> count) {
    BitWriter w;
    WriteAssetEntries(w, entries, count);
    return Finish(code::ExportAssets, w);
}

Tag ImportAssets(const std::string& url, const std::vector<AssetEntry>& entries,
                 std::optional<uint16_t> count) {
    BitWriter w;
    w.String(url);
    WriteAssetEntries(w, entries, count);
    return Finish(code::ImportAssets, w);
}

Tag ImportAssets2(const std::string& url, const std::vector<AssetEntry>& entries,
                  std::optional<uint16_t> count) {
    BitWriter w;
    w.String(url);
    w.U8(1);  // reserved, always 1
    w.U8(0);  // reserved, always 0
    WriteAssetEntries(w, entries, count);
    return Finish(code::ImportAssets2, w);
}

Tag ExporterInfoTag(const ExporterInfo& e) {
    BitWriter w;
    w.U16(e.version);
    // The flags word is written only from exporter version 0x010A on.
    if (e.version >= 0x010A) w.U32(e.flags);
    w.U16(e.bitmapFormat);
    w.String(e.prefix);
    w.String(e.swfName);
    return Finish(code::ExporterInfo, w);
}

Tag DefineExternalImage(uint16_t id, uint16_t format, uint16_t width, uint16_t height,
                        const std::string& exportName, const std::string& fileName) {
    BitWriter w;
    w.U16(id);
    w.U16(format);
    w.U16(width);
    w.U16(height);
    w.LengthString(exportName);
    w.LengthString(fileName);
    return Finish(code::DefineExternalImage, w);
}

// Same layout as DefineExternalImage except for a 32-bit id.
Tag DefineExternalImage2(uint32_t id, uint16_t format, uint16_t width, uint16_t height,
                         const std::string& exportName, const std::string& fileName) {
    BitWriter w;
    w.U32(id);
    w.U16(format);
    w.U16(width);
    w.U16(height);
    w.LengthString(exportName);
    w.LengthString(fileName);
    return Finish(code::DefineExternalImage2, w);
}

Tag DefineExternalGradientImage(uint16_t gradientId, uint16_t format, uint16_t size,
                                const std::string& fileName) {
    BitWriter w;
    w.U16(gradientId);
    w.U16(format);
    w.U16(size);
    w.LengthString(fileName);
    return Finish(code::DefineExternalGradientImage, w);
}

Tag ImageRegion(uint16_t id, uint16_t imageId, uint16_t left, uint16_t top, uint16_t right,
                uint16_t bottom) {
    BitWriter w;
    w.U16(id);
    w.U16(imageId);
    w.U16(left);
    w.U16(top);
    w.U16(right);
    w.U16(bottom);
    return Finish(code::ImageRegion, w);
}

// A header comes first, then a table of six floats per texture glyph. Per font, a list of glyph
// and texture glyph pairs follows, each list preceded by its 16-bit count.
Tag FontTextureInfo(const FontTextureInfoTag& f) {
    BitWriter w;
    w.U32(f.textureId);
    w.U16(f.textureFormat);
    w.LengthString(f.fileName);
    w.U16(f.textureWidth);
    w.U16(f.textureHeight);
    w.U8(f.padPixels);
    w.U16(f.nominalGlyphSize);
    w.U16(uint16_t(f.glyphs.size()));
    for (const TextureGlyph& g : f.glyphs) {
        w.F32(g.left);
        w.F32(g.top);
        w.F32(g.right);
        w.F32(g.bottom);
        w.F32(g.originX);
        w.F32(g.originY);
    }
    w.U16(uint16_t(f.fonts.size()));
    for (const FontTextureFont& font : f.fonts) {
        w.U16(font.fontId);
        w.U16(uint16_t(font.glyphs.size()));
        for (const auto& [glyph, texGlyph] : font.glyphs) {
            w.U16(glyph);
            w.U16(texGlyph);
        }
    }
    return Finish(code::FontTextureInfo, w);
}

}  // namespace swf
