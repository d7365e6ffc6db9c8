/*
 * Implements the script Date class on top of GASDateObject. The object stores one UTC instant in
 * milliseconds since 1970, plus a zone offset read when the object is constructed. Every getter
 * and setter goes through GetFields, which breaks the instant down on the local or UTC side into
 * year, day of year and milliseconds of day. Setters rebuild a side time from the changed fields
 * and hand it to SetSideTime, which converts it back to UTC and clamps it. DateText formats the
 * local fields for toString and for the constructor's result, and all calendar arithmetic uses
 * floor division so that dates before 1970 behave like later ones.
 */
#include "movieplayer/script/GASDateObject.h"

#include <cmath>

#include "movieplayer/kernel/GmvMessageFormatter.h"
#include "platform/time/Clock.h"

namespace {

constexpr const char* kClassName = "Date";
constexpr int64_t kDayMs = 86'400'000;
// Cumulative day counts at the end of each month, with the row chosen by IsLeapYear (row 1 for
// leap years). Entry m-1 is the day of year where month m starts, so MonthStart(2001, 2) is 59.
constexpr int32_t kMonthEnds[2][12] = {{31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                       {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// Division and remainder that round toward negative infinity, so that times before 1970
// break down like later ones.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// Example: FloorDiv(-1, 7) is -1, because plain division gives 0, the remainder is nonzero and the
// signs differ. FloorMod(-1, 7) is therefore 6.
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// A script number cut toward zero; NaN is 0 and the rest saturates at the limit, which
// lies beyond every time (for times) or every field (for years, months, days and the
// parts of a day), so that sums and products of fields stay far from overflow.
constexpr double kTimeLimit = 9.0e15;
constexpr double kFieldLimit = 1.0e12;
// Example: Truncate(-2.7) is -2, and Truncate(1e20) is 9e15.
int64_t Truncate(double n, double limit = kTimeLimit) {
    if (std::isnan(n)) return 0;
    return int64_t(std::trunc(std::fmax(-limit, std::fmin(limit, n))));
}

double ArgNumber(const GASCallContext& call, int n) { return call.Arg(n).ToNumber(call.env); }
int64_t ArgTime(const GASCallContext& call, int n) { return Truncate(ArgNumber(call, n)); }
// ArgInt clamps at kFieldLimit, so products with the hour, minute and second unit sizes stay well
// within int64.
int64_t ArgInt(const GASCallContext& call, int n) { return Truncate(ArgNumber(call, n), kFieldLimit); }

// A two-digit year means the twentieth century.
int64_t FullYear(int64_t year) { return year >= 0 && year <= 99 ? year + 1900 : year; }

// Days from 1970 to the first day of the month; months outside 0 to 11 move into the
// years around.
int64_t DaysBeforeMonth(int64_t year, int64_t month) {
    // Month 13 of 2000 becomes month 1 of 2001, and month -1 becomes month 11 of the previous
    // year.
    year += FloorDiv(month, 12);
    const int m = int(FloorMod(month, 12));
    return GASDateObject::DaysBeforeYear(year) + GASDateObject::MonthStart(year, m);
}

// Null when the call's this is not a Date object; every caller then returns without touching the
// result.
GASDateObject* This(const GASCallContext& call) {
    return GASThisAs<GASDateObject>(call, GASObjectType_Date, kClassName);
}

// Instance factory handed to GASBeginClass for new Date objects.
GASScriptObject* MakeDate(GASRunEnvironment* env) { return new (GASHeapOf(env)) GASDateObject(env); }

GASInternedString DateText(GASRunEnvironment* env, const GASDateObject* date) {
    const GASDateObject::Fields f = date->GetFields(true);
    // Day 0 (1 January 1970) maps to weekday 4, counted from the GASBuiltin_Sun name. FloorMod
    // keeps days before 1970 within 0 to 6.
    const int weekday = int(FloorMod(FloorDiv(f.time, kDayMs) + 4, 7));
    const int month = GASDateObject::MonthOf(f.year, f.dayOfYear);
    // The day of month is 1-based, and 0 when MonthOf finds no month.
    const int32_t dayOfMonth = month < 0 ? 0 : f.dayOfYear - GASDateObject::MonthStart(f.year, month) + 1;
    const int32_t offset = date->GetZoneOffset();
    GString text;
    GmvMessageFormatter formatter(&text);
    // The fields are: weekday, month, the day padded to two places, zero-padded hours, minutes and
    // seconds, then the offset's signed hours and its minutes, and finally the year.
    formatter.Parse("{0} {1} {2:2} {3:02}:{4:02}:{5:02} GMT{6:+03}{7:02} {8}");
    formatter.BindString(env->GetBuiltin(GASBuiltin_Sun + weekday).ToCStr());
    formatter.BindString(env->GetBuiltin(GASBuiltin_Jan + (month < 0 ? 0 : month)).ToCStr());
    formatter.BindInt(dayOfMonth);
    formatter.BindInt(f.msOfDay / 3'600'000);
    formatter.BindInt(f.msOfDay % 3'600'000 / 60'000);
    formatter.BindInt(f.msOfDay % 60'000 / 1000);
    // Example: an offset of -19800000 ms gives hours of -5 (truncated) and minutes of abs(-30) =
    // 30, so the text reads GMT-0530.
    formatter.BindInt(offset / 3'600'000);
    // The sign is the hours'; minutes of a zone west of UTC would print a second one.
    formatter.BindInt(std::abs(offset % 3'600'000 / 60'000));
    formatter.BindInt(f.year);
    formatter.Finalize();
    return env->GetStrings()->Intern(text.ToCStr());
}

void DateConstructor(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GASScriptValue holder;
    GASDateObject* date =
        static_cast<GASDateObject*>(GASConstructorTarget(call, GASObjectType_Date, nullptr, kClassName, &holder));
    if (!date) return;
    // The zone offset must be read before SetSideTime below, which subtracts it to turn local
    // fields into UTC. With no arguments the object keeps the current time set on the next line.
    date->ReadZoneOffset();
    date->SetTime(plat::TimeMilliseconds64());
    if (call.argCount == 1) {
        // A single argument is milliseconds since 1970 UTC, not a local field.
        date->SetTime(ArgTime(call, 0));
    } else if (call.argCount >= 2) {
        // Two or more arguments are local fields: year and month, then an optional day (default
        // 1), hours, minutes, seconds and milliseconds. Example: (2000, 0) gives DaysBeforeMonth
        // 10957 and day 1, so local midnight at 10957 days.
        const int64_t year = FullYear(ArgInt(call, 0));
        const int64_t day = call.argCount > 2 ? ArgInt(call, 2) : 1;
        int64_t ms = 0;
        const int64_t units[4] = {3'600'000, 60'000, 1000, 1};
        // Each extra argument adds its own unit. Overflowing months are rolled by DaysBeforeMonth,
        // and overflowing days by the plain sum below.
        for (int i = 0; i < 4 && 3 + i < call.argCount; ++i) ms += ArgInt(call, 3 + i) * units[i];
        const int64_t days = DaysBeforeMonth(year, ArgInt(call, 1)) + day - 1;
        // The product is computed in double so it cannot overflow int64 before SetSideTime
        // truncates and clamps it.
        date->SetSideTime(true, double(days) * double(kDayMs) + double(ms));
    }
    call.result->SetString(DateText(env, date));
}

// Date.UTC returns a UTC millisecond count without making an object. Fewer than two arguments give
// 0.
void DateUTC(const GASCallContext& call) {
    if (call.argCount < 2) {
        call.result->SetNumber(0);
        return;
    }
    int64_t days = DaysBeforeMonth(FullYear(ArgInt(call, 0)), ArgInt(call, 1));
    if (call.argCount > 2) days += ArgInt(call, 2) - 1;
    double ms = 0;
    const double units[4] = {3'600'000, 60'000, 1000, 1};
    // Time parts go through ArgNumber, so fractions and NaN pass through to the result, unlike the
    // integer day fields. The sum is not clamped to kMaxTime.
    for (int i = 0; i < 4 && 3 + i < call.argCount; ++i) ms += ArgNumber(call, 3 + i) * units[i];
    call.result->SetNumber(double(days) * double(kDayMs) + ms);
}

// Getters.

enum Getter { FullYearGet, YearGet, MonthGet, DateGet, DayGet, HoursGet, MinutesGet, SecondsGet, MillisecondsGet };

// Breaks the time down on the chosen side and picks one field. The month is computed up front
// because both MonthGet and DateGet need it.
void Get(const GASCallContext& call, bool local, Getter which) {
    GASDateObject* self = This(call);
    if (!self) return;
    const GASDateObject::Fields f = self->GetFields(local);
    const int month = GASDateObject::MonthOf(f.year, f.dayOfYear);
    double value = 0;
    switch (which) {
    case FullYearGet: value = f.year; break;
    // For example, 2005 gives 105 and 1850 gives -50.
    case YearGet: value = f.year - 1900; break;
    case MonthGet: value = month; break;
    case DateGet: value = month < 0 ? -1 : f.dayOfYear - GASDateObject::MonthStart(f.year, month) + 1; break;
    // The weekday comes from the side's own time, so the local and UTC days can differ near
    // midnight.
    case DayGet: value = double(FloorMod(FloorDiv(f.time, kDayMs) + 4, 7)); break;
    case HoursGet: value = f.msOfDay / 3'600'000; break;
    case MinutesGet: value = f.msOfDay % 3'600'000 / 60'000; break;
    case SecondsGet: value = f.msOfDay % 60'000 / 1000; break;
    case MillisecondsGet: value = f.msOfDay % 1000; break;
    }
    call.result->SetNumber(value);
}

// Each use defines a local getter and its UTC twin, for example GetHours and GetUTCHours.
#define GAS_DATE_GETTER(Name, which)                                            \
    void Get##Name(const GASCallContext& call) { Get(call, true, which); }      \
    void GetUTC##Name(const GASCallContext& call) { Get(call, false, which); }
GAS_DATE_GETTER(FullYear, FullYearGet)
GAS_DATE_GETTER(Year, YearGet)
GAS_DATE_GETTER(Month, MonthGet)
GAS_DATE_GETTER(Date, DateGet)
GAS_DATE_GETTER(Day, DayGet)
GAS_DATE_GETTER(Hours, HoursGet)
GAS_DATE_GETTER(Minutes, MinutesGet)
GAS_DATE_GETTER(Seconds, SecondsGet)
GAS_DATE_GETTER(Milliseconds, MillisecondsGet)
#undef GAS_DATE_GETTER

void GetTime(const GASCallContext& call) {
    if (GASDateObject* self = This(call)) call.result->SetNumber(double(self->GetTime()));
}

void GetTimezoneOffset(const GASCallContext& call) {
    // zoneOffset_ is the milliseconds added to UTC, so a zone one hour east (3600000) reports -60
    // minutes.
    if (GASDateObject* self = This(call)) call.result->SetNumber(-self->GetZoneOffset() / 60'000);
}

void ToString(const GASCallContext& call) {
    if (GASDateObject* self = This(call)) call.result->SetString(DateText(call.env, self));
}

// Setters: only the first argument counts, and none does nothing.

enum Setter { FullYearSet, YearSet, MonthSet, DateSet, HoursSet, MinutesSet, SecondsSet, MillisecondsSet };

// Works on side fields and writes them back through SetSideTime, so local setters use the zone
// offset read at construction.
void Set(const GASCallContext& call, bool local, Setter which) {
    GASDateObject* self = This(call);
    if (!self || call.argCount < 1) return;
    // Extra arguments, such as a second argument to setHours, are ignored.
    const int64_t n = ArgInt(call, 0);
    const GASDateObject::Fields f = self->GetFields(local);
    const int64_t units[4] = {3'600'000, 60'000, 1000, 1};
    int64_t days = 0;
    switch (which) {
    case FullYearSet:
    case YearSet: {
        // YearSet maps 0 to 99 through FullYear, so setYear(5) means 1905 while setFullYear(5)
        // means year 5.
        const int64_t year = which == YearSet ? FullYear(n) : n;
        int64_t day = f.dayOfYear;
        // After February the calendar date stays.
        if (day > 59) day += int(GASDateObject::IsLeapYear(year)) - int(GASDateObject::IsLeapYear(f.year));
        // Example: 2 March 2001 (day 60) moved to 2004 becomes day 61, still 2 March. Day 59 is
        // not shifted, so 29 February of a leap year lands on 1 March in a common year.
        days = GASDateObject::DaysBeforeYear(year) + day;
        break;
    }
    case MonthSet: {
        const int month = GASDateObject::MonthOf(f.year, f.dayOfYear);
        int64_t dayOfMonth = month < 0 ? 1 : f.dayOfYear - GASDateObject::MonthStart(f.year, month) + 1;
        const int64_t year = f.year + FloorDiv(n, 12);
        const int m = int(FloorMod(n, 12));
        // The month's length is the gap to the next month's start, or to the year's end for
        // December. For example, February 2001 is 59 - 31 = 28 days.
        const int64_t length = m == 11 ? GASDateObject::YearLength(year) - GASDateObject::MonthStart(year, 11)
                                       : GASDateObject::MonthStart(year, m + 1) - GASDateObject::MonthStart(year, m);
        // Clamping keeps a late day from spilling into the next month: setMonth(1) on 31 January
        // 2001 gives 28 February. An n of -1 means December of the previous year, through the
        // floor division above.
        if (dayOfMonth > length) dayOfMonth = length;
        days = DaysBeforeMonth(year, m) + dayOfMonth - 1;
        break;
    }
    case DateSet: {
        const int month = GASDateObject::MonthOf(f.year, f.dayOfYear);
        if (month < 0) return;
        // n is not limited to the month. setDate(32) in January lands on 1 February, and
        // setDate(0) lands on the last day of the previous month.
        days = DaysBeforeMonth(f.year, month) + n - 1;
        break;
    }
    default: {
        // Hours, minutes, seconds and milliseconds move the time by the change.
        const int64_t unit = units[which - HoursSet];
        const int64_t current = which == MillisecondsSet ? f.msOfDay % 1000
                                : which == HoursSet     ? f.msOfDay / unit
                                                        : f.msOfDay % (unit * 60) / unit;
        // Example: at 10:15, setMinutes(75) adds (75 - 15) minutes, giving 11:15 on the same side.
        self->SetSideTime(local, double(f.time) + (double(n) - double(current)) * double(unit));
        return;
    }
    }
    // Setters that work in whole days keep the time of day.
    self->SetSideTime(local, double(days) * double(kDayMs) + f.msOfDay);
}

#define GAS_DATE_SETTER(Name, which)                                            \
    void Set##Name(const GASCallContext& call) { Set(call, true, which); }      \
    void SetUTC##Name(const GASCallContext& call) { Set(call, false, which); }
GAS_DATE_SETTER(FullYear, FullYearSet)
GAS_DATE_SETTER(Year, YearSet)
GAS_DATE_SETTER(Month, MonthSet)
GAS_DATE_SETTER(Date, DateSet)
GAS_DATE_SETTER(Hours, HoursSet)
GAS_DATE_SETTER(Minutes, MinutesSet)
GAS_DATE_SETTER(Seconds, SecondsSet)
GAS_DATE_SETTER(Milliseconds, MillisecondsSet)
#undef GAS_DATE_SETTER

void SetTime(const GASCallContext& call) {
    GASDateObject* self = This(call);
    // With no argument the time is unchanged. Otherwise the value is clamped by Truncate and then
    // to kMaxTime.
    if (self && call.argCount > 0) self->SetTime(ArgTime(call, 0));
}

// Null-terminated table. valueOf shares GetTime, so a Date converts to its UTC milliseconds.
const GASNativeMethod kDateMethods[] = {
    {"getDate", &GetDate},
    {"getDay", &GetDay},
    {"getFullYear", &GetFullYear},
    {"getHours", &GetHours},
    {"getMilliseconds", &GetMilliseconds},
    {"getMinutes", &GetMinutes},
    {"getMonth", &GetMonth},
    {"getSeconds", &GetSeconds},
    {"getTime", &GetTime},
    {"getTimezoneOffset", &GetTimezoneOffset},
    {"getUTCDate", &GetUTCDate},
    {"getUTCDay", &GetUTCDay},
    {"getUTCFullYear", &GetUTCFullYear},
    {"getUTCHours", &GetUTCHours},
    {"getUTCMilliseconds", &GetUTCMilliseconds},
    {"getUTCMinutes", &GetUTCMinutes},
    {"getUTCMonth", &GetUTCMonth},
    {"getUTCSeconds", &GetUTCSeconds},
    {"getUTCYear", &GetUTCYear},
    {"getYear", &GetYear},
    {"setDate", &SetDate},
    {"setFullYear", &SetFullYear},
    {"setHours", &SetHours},
    {"setMilliseconds", &SetMilliseconds},
    {"setMinutes", &SetMinutes},
    {"setMonth", &SetMonth},
    {"setSeconds", &SetSeconds},
    {"setTime", &SetTime},
    {"setUTCDate", &SetUTCDate},
    {"setUTCFullYear", &SetUTCFullYear},
    {"setUTCHours", &SetUTCHours},
    {"setUTCMilliseconds", &SetUTCMilliseconds},
    {"setUTCMinutes", &SetUTCMinutes},
    {"setUTCMonth", &SetUTCMonth},
    {"setUTCSeconds", &SetUTCSeconds},
    {"setUTCYear", &SetUTCYear},
    {"setYear", &SetYear},
    {"toString", &ToString},
    {"valueOf", &GetTime},
    {nullptr, nullptr},
};

const GASNativeMethod kDateStatics[] = {
    {"UTC", &DateUTC},
    {nullptr, nullptr},
};

}  // namespace

GASDateObject::GASDateObject(GASRunEnvironment* env) : GASScriptObject(env->GetContext(), nullptr) {}

const char* GASDateObject::GetTextValue(GASRunEnvironment*) const { return kClassName; }

// The platform bias in minutes is negated and scaled, so a bias of -60 gives an offset of +3600000
// ms.
void GASDateObject::ReadZoneOffset() { zoneOffset_ = -plat::GetTimeZoneBiasMinutes() * 60'000; }

void GASDateObject::SetTime(int64_t utcTime) {
    // Clamping to ±kMaxTime keeps utcTime_ + zoneOffset_ and every day product in range.
    utcTime_ = utcTime < -kMaxTime ? -kMaxTime : (utcTime > kMaxTime ? kMaxTime : utcTime);
}

void GASDateObject::SetSideTime(bool local, double sideTime) {
    // Local times subtract the offset to reach UTC. Truncate maps NaN to 0 and clamps huge values
    // to ±9e15 before SetTime applies its tighter clamp.
    const double utc = local ? sideTime - zoneOffset_ : sideTime;
    SetTime(Truncate(utc));
}

GASDateObject::Fields GASDateObject::GetFields(bool local) const {
    return BreakDown(local ? utcTime_ + zoneOffset_ : utcTime_);
}

// Also correct for negative years, since % gives 0 on any exact multiple.
bool GASDateObject::IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int64_t GASDateObject::DaysBeforeYear(int64_t year) {
    const int64_t y = year - 1;
    // The constant equals the leap term for year 1970 (492 - 19 + 4 with y = 1969), making
    // DaysBeforeYear(1970) 0. For example, 2000 gives 10950 + 484 - 477 = 10957.
    return 365 * (year - 1970) + (FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400)) - (492 - 19 + 4);
}

int32_t GASDateObject::MonthStart(int64_t year, int month) {
    // Months at or below 0 start at day 0, and months above 11 are treated as December.
    return month <= 0 ? 0 : kMonthEnds[IsLeapYear(year)][month > 11 ? 10 : month - 1];
}

int GASDateObject::MonthOf(int64_t year, int32_t dayOfYear) {
    for (int m = 0; m < 12; ++m)
        if (kMonthEnds[IsLeapYear(year)][m] > dayOfYear) return dayOfYear < 0 ? -1 : m;
    return -1;
}

GASDateObject::Fields GASDateObject::BreakDown(int64_t time) {
    Fields f;
    f.time = time;
    const int64_t days = FloorDiv(time, kDayMs);
    // Floor division keeps msOfDay within 0 to 86399999 for negative times as well.
    f.msOfDay = int32_t(time - days * kDayMs);
    // Whole 400-year cycles first (146097 days each), then single years.
    int64_t year = 1970 + 400 * FloorDiv(days, 146097);
    int64_t d = FloorMod(days, 146097);
    // The loop runs at most 400 times. Example: a time of -1 gives day -1 and msOfDay 86399999;
    // the cycle starts at 1570 with d = 146096 and ends at 1969, day 364.
    while (d >= YearLength(year)) {
        d -= YearLength(year);
        ++year;
    }
    f.year = int32_t(year);
    f.dayOfYear = int32_t(d);
    return f;
}

GASScriptObject* GASMakeDateClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    // Statics get fixed flags, while prototype methods are only DontEnum.
    GASNativeFunction* ctor = GASBeginClass(scope, &DateConstructor, &MakeDate, kDateStatics,
                                            GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    GASPrototypeObject* prototype = GASNewPrototype(scope);
    return GASEndClass(scope, container, name, GASClass_Date, ctor, prototype, kDateMethods, GASMember_DontEnum);
}
