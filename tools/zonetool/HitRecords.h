#pragma once
// Files of multi-target hit records: a record count (u32, little-endian) followed by 26-byte
// records. The writer makes the fixtures of the tests and the fuzz run; the printer is
// `zonetool record multitarget`, which reads them as the client reads the message.
#include <cstdint>
#include <string>
#include <vector>

#include "common/network/QelHitRecord.h"

namespace zonetool {

// The records' bytes, without a count.
std::string HitRecordBytes(const std::vector<QelHitRecord>& records);
// A file: `count` and then the records (the count may say more than the records hold).
std::string HitRecordFile(uint32_t count, const std::vector<QelHitRecord>& records);
// One line per record the bytes hold (up to the count); false when they hold fewer records
// than the count, or not even the count.
bool PrintHitRecords(const std::string& file, std::string& out, std::string& why);

}  // namespace zonetool
