/*
 * Builds the script Math object: a native function that carries eight numeric constants as plain
 * members and the math functions as hidden, undeletable, read-only members, published with a
 * prototype derived from Object's. Every function converts its arguments with the script number
 * conversion before calling the C library. Math.random draws from GASNextRandom, which either
 * takes the program-wide generator and records the value into the root's replay state, or, while
 * replaying, returns the recorded value instead.
 */
#include "movieplayer/script/GASMath.h"

#include <cmath>
#include <string>

#include "movieplayer/kernel/GMwcRandom.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRootServices.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GmvNumber.h"

// Without root services or replay state the generator's value is returned unrecorded; with replay
// state that is not replaying, it is also stored as decimal text so that a replay can parse it
// back in base 10.
uint32_t GASNextRandom(MovieImpl* root) {
    GASRootServices* services = GASGetRootServices(root);
    GASReplayState* replay = services ? services->GetReplayState() : nullptr;
    if (replay && replay->IsReplaying()) {
        std::string text;
        replay->GetParameter("random", &text);
        return GmvNumber::StrToUL32(text.c_str(), nullptr, 10);
    }
    const uint32_t u = GMwcRandom::Instance().NextRandom();
    if (replay) replay->SetParameter("random", std::to_string(u));
    return u;
}

namespace {

double Arg(const GASCallContext& call, int n) { return call.Arg(n).ToNumber(call.env); }

// Adapts a one-argument double function to a native method: argument 0 in, a number result out.
template <double (*F)(double)>
void Unary(const GASCallContext& call) {
    call.result->SetNumber(F(Arg(call, 0)));
}

void Atan2(const GASCallContext& call) { call.result->SetNumber(std::atan2(Arg(call, 0), Arg(call, 1))); }
void Pow(const GASCallContext& call) { call.result->SetNumber(std::pow(Arg(call, 0), Arg(call, 1))); }

// Exactly two arguments, compared one way only: max(NaN, 1) is 1 and max(1, NaN) is NaN,
// as movies have always seen it.
void Max(const GASCallContext& call) {
    const double a = Arg(call, 0), b = Arg(call, 1);
    call.result->SetNumber(b < a ? a : b);
}

void Min(const GASCallContext& call) {
    const double a = Arg(call, 0), b = Arg(call, 1);
    call.result->SetNumber(b > a ? a : b);
}

// Halves round upward: 2.5 gives floor(3.0) = 3, and -2.5 gives floor(-2.0) = -2.
void Round(const GASCallContext& call) { call.result->SetNumber(std::floor(Arg(call, 0) + 0.5)); }

void Random(const GASCallContext& call) {
    // The 32-bit value over 4294967295 spans 0 to 1 inclusive: 0 gives 0.0 and 4294967295 gives
    // 1.0.
    call.result->SetNumber(double(GASNextRandom(call.env->GetMovieRoot())) / 4294967295.0);
}

double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

// Null-terminated table read by AddNativeMethods; every single-argument function goes through
// Unary.
const GASNativeMethod kFunctions[] = {
    {"abs", &Unary<Abs>},     {"acos", &Unary<Acos>},   {"asin", &Unary<Asin>}, {"atan", &Unary<Atan>},
    {"atan2", &Atan2},        {"ceil", &Unary<Ceil>},   {"cos", &Unary<Cos>},   {"exp", &Unary<Exp>},
    {"floor", &Unary<Floor>}, {"log", &Unary<Log>},     {"max", &Max},          {"min", &Min},
    {"pow", &Pow},            {"random", &Random},      {"round", &Round},      {"sin", &Unary<Sin>},
    {"sqrt", &Unary<Sqrt>},   {"tan", &Unary<Tan>},     {nullptr, nullptr},
};

}  // namespace

GASScriptObject* GASMakeMathClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    const GASStringContext context = scope->Context();
    GASNativeFunction* math = scope->MakeNativeFunction(&GASNativeNull);
    if (!math) return nullptr;
    const struct {
        const char* name;
        double value;
    } kConstants[] = {
        {"E", 2.718281828459045},     {"LN2", 0.6931471805599453},      {"LOG2E", 1.4426950408889634},
        {"LN10", 2.302585092994046},  {"LOG10E", 0.4342944819032518},   {"PI", 3.141592653589793},
        {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
    };
    // The constants are set without the flags that the functions get below, so they are neither
    // DontEnum, DontDelete nor ReadOnly by this call.
    for (const auto& c : kConstants) math->SetMemberCStr(context, c.name, GASScriptValue(c.value));
    scope->AddNativeMethods(math, kFunctions, GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    GASPrototypeObject* prototype =
        new (GASHeapOf(scope)) GASPrototypeObject(context, scope->GetBuiltinPrototype(GASClass_Object));
    return GASPublishClass(scope, container, name, GASClass_Math, math, prototype);
}
