/*
 * Builds and prints files of multi-target hit records: HitRecordBytes packs each record field by
 * field with Put, HitRecordFile puts a count in front, and PrintHitRecords reads the count and
 * then records one by one with QelHitRecord::Read.
 */
#include "zonetool/HitRecords.h"

#include "platform/text/Format.h"

namespace zonetool {

namespace {

// Appends v in little-endian order, low byte first: 0x01020304 becomes the bytes 04 03 02 01.
void Put(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char(uint8_t(v >> (8 * i)));
}

}  // namespace

std::string HitRecordBytes(const std::vector<QelHitRecord>& records) {
    std::string out;
    for (const QelHitRecord& r : records) {
        Put(out, r.target);
        Put(out, r.health);
        Put(out, r.damage);
        // flags and result take one byte each, so a record is 4+4+4+1+4+1+4+4 = 26 bytes.
        out += char(r.flags);
        Put(out, r.extra);
        out += char(r.result);
        Put(out, r.removal);
        Put(out, r.deathFade);
    }
    return out;
}

std::string HitRecordFile(uint32_t count, const std::vector<QelHitRecord>& records) {
    std::string out;
    Put(out, count);
    return out + HitRecordBytes(records);
}

bool PrintHitRecords(const std::string& file, std::string& out, std::string& why) {
    ByteReader in(file.data(), file.size());
    uint32_t count = 0;
    if (!in.Whole(count)) {
        why = "no record count";
        return false;
    }
    QelHitRecord r;
    uint32_t read = 0;
    // Stops at the count or at the first record Read rejects; bytes after `count` records are not
    // checked. Count 3 with two whole records gives "3 records announced, 2 present".
    for (; read < count && r.Read(in); ++read)
        out += plat::FormatA("target=%u health=%u damage=%u flags=0x%02x extra=%u total=%u result=%u removal=%u "
                             "deathfade=%u\n",
                             r.target, r.health, r.damage, unsigned(r.flags), r.extra, r.Total(), unsigned(r.result),
                             unsigned(r.removal), unsigned(r.deathFade));
    if (read < count) {
        why = plat::FormatA("%u records announced, %u present", count, read);
        return false;
    }
    return true;
}

}  // namespace zonetool
