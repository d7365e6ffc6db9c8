#pragma once
// The Date class: one instant kept as milliseconds since 1970 (UTC) with the zone offset
// taken when the object was made; the broken-down fields of either side come from them.
#include <cstdint>

#include "movieplayer/script/GASClassSupport.h"

class GASDateObject : public GASScriptObject {
public:
    // The broken-down form of one side.
    struct Fields {
        int64_t time;        // milliseconds since 1970 on this side
        int32_t msOfDay;     // 0 to 86399999
        int32_t year;
        int32_t dayOfYear;   // 0 for 1 January
    };
    // Times are kept within this many milliseconds of 1970 (100 million days), so that
    // every field and every product stays far from overflow.
    static constexpr int64_t kMaxTime = 8'640'000'000'000'000;

    explicit GASDateObject(GASRunEnvironment* env);
    int GetObjectType() const override { return GASObjectType_Date; }
    const char* GetTextValue(GASRunEnvironment* env) const override;

    // Reads the zone offset now (it stays for the object's life).
    void ReadZoneOffset();
    void SetTime(int64_t utcTime);
    int64_t GetTime() const { return utcTime_; }
    int32_t GetZoneOffset() const { return zoneOffset_; }
    Fields GetFields(bool local) const;
    // Sets the time from a time on one side.
    void SetSideTime(bool local, double sideTime);

    static bool IsLeapYear(int64_t year);
    static int32_t YearLength(int64_t year) { return IsLeapYear(year) ? 366 : 365; }
    // Days from 1 January 1970 to 1 January of the year (negative before).
    static int64_t DaysBeforeYear(int64_t year);
    // Day of year where the month (0 to 11) starts.
    static int32_t MonthStart(int64_t year, int month);
    // Month containing the day of year, or -1.
    static int MonthOf(int64_t year, int32_t dayOfYear);
    static Fields BreakDown(int64_t time);

private:
    int64_t utcTime_ = 0;
    int32_t zoneOffset_ = 0;  // milliseconds to add to UTC for local time
};

GASScriptObject* GASMakeDateClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
