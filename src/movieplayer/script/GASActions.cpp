// What each action does to the value stack, the environment and the movie, and the loop
// that runs them.
#include <cmath>
#include <cstring>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/script/GASActionRunner.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASDefinedFunction.h"
#include "movieplayer/script/GASGlobalCalls.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASMath.h"
#include "movieplayer/script/GASMovieRequests.h"

namespace {

// Builtin indexes for the names that typeof reports. DoTypeOf passes them to GetBuiltin alongside
// GASBuiltin_undefined and GASBuiltin_null.
enum : int {
    Builtin_string = 53,
    Builtin_number = 54,
    Builtin_boolean = 55,
    Builtin_movieclip = 56,
    Builtin_object = 57,
    Builtin_function = 58,
};

// Visits member names onto the value stack for for-in.
class EnumeratePusher : public GASMemberVisitor {
public:
    explicit EnumeratePusher(GASRunEnvironment* env) : env_(env) {}
    // Each visited member name is pushed as a string on top of the null marker that DoEnumerate
    // pushed first. Values and flags are ignored, so for-in receives names only.
    void Visit(const GASInternedString& name, const GASScriptValue&, uint8_t) override {
        env_->Push(GASScriptValue(name));
    }

private:
    GASRunEnvironment* env_;
};

// A name counts as an array index only when the value is already numeric. A string such as '3'
// takes the named-member path.
bool IsNumberName(const GASScriptValue& v) { return v.IsNumeric(); }

// Pushes a value set in its stack slot: a value built aside and copied in would be read back
// whole before its parts had reached memory, which stalls the copy.
template <class Set>
void PushSet(GASValueStack& stack, Set set) {
    // If the stack refuses the push, set is never called and nothing is written.
    if (stack.Push(GASScriptValue())) set(stack.Top());
}

// A numeric value's number, read without the conversion call.
double NumberOf(const GASScriptValue& v) {
    // Callers check IsNumeric first: any type other than Number is read as the raw integer.
    return v.GetType() == GASScriptValue::Number ? v.GetNumberRaw() : double(v.GetIntRaw());
}

}  // namespace

// The version comes from the new target's own environment when it has one, so scripts aimed at a
// character in another environment use that environment's version. A null character takes the
// running environment's version.
void GASActionRunner::ChangeTarget(GmvScriptCharacter* character, bool invalid) {
    GASRunEnvironment* own = character ? character->QueryEnvironment() : nullptr;
    const uint8_t version = own ? own->GetVersion() : env_->GetVersion();
    if (invalid) env_->SetInvalidTarget(character, version);
    else env_->SetTarget(character, version);
}

[[gnu::always_inline]] inline void GASActionRunner::DispatchShort(uint8_t code) {
    GASRunEnvironment* env = env_;
    GmvScriptCharacter* target = env->GetTarget();
    // A null target, or one marked invalid by a failed SetTarget, makes the frame and play actions
    // do nothing.
    const bool live = target && !env->IsTargetInvalid();
    switch (code) {
    case 0x00:  // End
        // End moves the next position to the block end. The loop then exits, and CloseTryRecords
        // runs any finally sections still open.
        next_ = end_;
        break;
    case 0x04:  // NextFrame
    case 0x05:  // PreviousFrame
        if (live) {
            const int frame = target->QueryCurrentFrame();
            // PreviousFrame at frame 0 does nothing. NextFrame passes frame + 1 unchecked and
            // leaves any upper bound to JumpToFrame.
            if (code == 0x04) target->JumpToFrame(uint32_t(frame + 1));
            else if (frame > 0) target->JumpToFrame(uint32_t(frame - 1));
        }
        // A frame jump can take away the character this script runs on. When the environment
        // reports the target gone for this kind, the block ends.
        CheckTargetGone();
        break;
    case 0x06:  // Play
    case 0x07:  // Stop
        if (live) target->AssignPlayState(code == 0x06 ? MovieImpl::Play_Playing : MovieImpl::Play_Stopped);
        break;
    case 0x0A:  // Add
    case 0x47:  // Add2
    {
        GASScriptValue *a, *b;
        if (Operands(&a, &b)) {
            // Two numbers add without the primitive conversions, to the same number.
            if (a->IsNumeric() && b->IsNumeric()) a->SetNumber(NumberOf(*a) + NumberOf(*b));
            else a->Add(env, *b);
            env->Stack().Pop();
            break;
        }
        // With fewer than two values, Pop gives undefined for each missing one. An empty stack
        // therefore adds two undefineds and pushes the result.
        const GASScriptValue right = Pop();
        GASScriptValue left = Pop();
        left.Add(env, right);
        Push(left);
        break;
    }
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x60:
    case 0x61:
    case 0x62:
    case 0x63:
    case 0x64:
    case 0x65: {
        GASScriptValue *a, *b;
        GASScriptValue left, right;
        const bool inPlace = Operands(&a, &b);
        // Only Sub and Mul take the numeric shortcut. Div and the bitwise and shift operations
        // always go through the value methods, which apply their own conversions.
        if (inPlace && (code == 0x0B || code == 0x0C) && a->IsNumeric() && b->IsNumeric()) {
            a->SetNumber(code == 0x0B ? NumberOf(*a) - NumberOf(*b) : NumberOf(*a) * NumberOf(*b));
            env->Stack().Pop();
            break;
        }
        // With fewer than two values the operands are popped into locals, missing ones as
        // undefined, and the result is pushed back. Otherwise the left slot takes the result in
        // place.
        if (!inPlace) {
            right = Pop();
            left = Pop();
            a = &left;
            b = &right;
        }
        switch (code) {
        case 0x0B: a->Sub(env, *b); break;
        case 0x0C: a->Mul(env, *b); break;
        case 0x0D: a->Div(env, *b); break;
        case 0x60: a->BitAnd(env, *b); break;
        case 0x61: a->BitOr(env, *b); break;
        case 0x62: a->BitXor(env, *b); break;
        case 0x63: a->ShiftLeft(env, *b); break;
        case 0x64: a->ShiftRight(env, *b); break;
        default: a->ShiftRightUnsigned(env, *b); break;
        }
        if (inPlace) env->Stack().Pop();
        else Push(left);
        break;
    }
    case 0x0E:  // Equals
    case 0x49:  // Equals2
    {
        const GASScriptValue b = Pop();
        const GASScriptValue a = Pop();
        Push(GASScriptValue(a.AbstractEquals(env, b)));
        break;
    }
    case 0x66:  // StrictEquals
    {
        const GASScriptValue b = Pop();
        const GASScriptValue a = Pop();
        // The values must have the same type and compare equal, so the number 1 and the string '1'
        // give false here while Equals gives true.
        Push(GASScriptValue(a.IsSameType(b) && a.AbstractEquals(env, b)));
        break;
    }
    case 0x0F:  // Less
    case 0x48:  // Less2
    case 0x67:  // Greater
    {
        GASScriptValue *a, *b;
        if (Operands(&a, &b)) {
            if (a->IsNumeric() && b->IsNumeric()) {
                // Numbers compare without the primitive conversions; NaN gives undefined.
                const double x = NumberOf(*a), y = NumberOf(*b);
                // NaN on either side leaves undefined rather than false; for example, 3 < NaN
                // leaves undefined. For Greater the operands swap, so 5 > 3 is computed as 3 < 5.
                if (std::isnan(x) || std::isnan(y)) a->SetUndefined();
                else a->SetBool(code == 0x67 ? y < x : x < y);
                env->Stack().Pop();
                break;
            }
            *a = code == 0x67 ? b->Compare(env, *a, -1) : a->Compare(env, *b, -1);
            env->Stack().Pop();
            break;
        }
        const GASScriptValue right = Pop();
        const GASScriptValue left = Pop();
        Push(code == 0x67 ? right.Compare(env, left, -1) : left.Compare(env, right, -1));
        break;
    }
    case 0x10:  // And
    case 0x11:  // Or
    {
        // Both operands are popped and converted before they are combined. There is no
        // short-circuit: ToBool runs on each.
        const bool b = Pop().ToBool(env);
        const bool a = Pop().ToBool(env);
        Push(GASScriptValue(code == 0x10 ? (a && b) : (a || b)));
        break;
    }
    case 0x12: {  // Not
        const GASScriptValue v = Pop();
        // Undefined counts as false, so Not of undefined pushes true without calling ToBool.
        Push(GASScriptValue(v.IsUndefined() ? true : !v.ToBool(env)));
        break;
    }
    case 0x13:  // StringEquals
    case 0x29:  // StringLess
    case 0x68:  // StringGreater
    {
        const GASInternedString b = Pop().ToString(env);
        const GASInternedString a = Pop().ToString(env);
        bool r;
        if (code == 0x13) r = a == b;
        else if (code == 0x29) r = std::strcmp(a.ToCStr(), b.ToCStr()) < 0;
        else r = std::strcmp(a.ToCStr(), b.ToCStr()) > 0;
        Push(GASScriptValue(r));
        break;
    }
    case 0x14:  // StringLength
    case 0x31:  // MBStringLength
    {
        const GASInternedString s = Pop().ToString(env);
        // Both the single-byte and the multibyte action take GUtf8::GetLength over the string's
        // full size, so the two give the same result.
        Push(GASScriptValue(int32_t(GUtf8::GetLength(s.ToCStr(), s.GetSize()))));
        break;
    }
    case 0x15:  // StringExtract
    case 0x35:  // MBStringExtract
        DoStringExtract(code == 0x35);
        break;
    case 0x17:  // Pop
        env->Stack().Pop();
        break;
    case 0x18: {  // ToInteger
        const GASScriptValue v = Pop();
        Push(GASScriptValue(v.ToInt32(env)));
        break;
    }
    case 0x1C: {  // GetVariable
        const GASInternedString name = Pop().ToString(env);
        GASScriptValue value;
        const GASStringContext context = env->GetContext();
        // NaN, Infinity and -Infinity are answered by name before any variable lookup, so no
        // variable of those names can shadow them.
        if (context.NamesEqual(name, env->GetBuiltin(GASBuiltin_NaN))) value.SetNumber(std::nan(""));
        else if (context.NamesEqual(name, env->GetBuiltin(GASBuiltin_Infinity))) value.SetNumber(INFINITY);
        else if (context.NamesEqual(name, env->GetBuiltin(GASBuiltin_MinusInfinity))) value.SetNumber(-INFINITY);
        else env->GetVariable(name, &value, &with_);
        Push(value);
        break;
    }
    case 0x1D: {  // SetVariable
        const GASScriptValue value = Pop();
        const GASInternedString name = Pop().ToString(env);
        // Assignment goes through the With stack that is current for this block, so a name found
        // on a With object is set there.
        env->SetVariable(name, value, &with_, true);
        break;
    }
    case 0x20:  // SetTarget2
        DoSetTarget2();
        break;
    case 0x21: {  // StringAdd
        const GASInternedString b = Pop().ToString(env);
        const GASInternedString a = Pop().ToString(env);
        Push(GASScriptValue(a.Concat(b)));
        break;
    }
    case 0x22: {  // GetProperty
        // The property index is popped first, then the target. An unresolved target pushes
        // undefined.
        const int32_t index = Pop().ToInt32(env);
        const GASScriptValue which = Pop();
        GASScriptValue value;
        if (GmvScriptCharacter* c = env->ResolveTargetValue(which)) c->ReadStandardMember(index, &value, true);
        Push(value);
        break;
    }
    case 0x23: {  // SetProperty
        const GASScriptValue value = Pop();
        const int32_t index = Pop().ToInt32(env);
        const GASScriptValue which = Pop();
        if (GmvScriptCharacter* c = env->ResolveTargetValue(which)) c->WriteStandardMember(index, value, true);
        break;
    }
    case 0x24: {  // CloneSprite: the copy goes to the script depths, as duplicateMovieClip's does
        // The script depth is shifted by kTimelineDepthEnd, so depth 0 lands on the first depth
        // after the timeline's. A result below 0 or above kMaxInternalDepth clones nothing. The
        // int64 sum keeps depths near the int32 limit from wrapping.
        const int64_t depth = int64_t(Pop().ToInt32(env)) + GmvSprite::kTimelineDepthEnd;
        const GASInternedString name = Pop().ToString(env);
        GmvScriptCharacter* c = env->ResolveTargetValue(Pop());
        if (c && depth >= 0 && depth <= int64_t(GmvSprite::kMaxInternalDepth))
            c->DuplicateCharacter(name, int32_t(depth), nullptr);
        break;
    }
    case 0x25: {  // RemoveSprite
        const GASScriptValue which = Pop();
        GmvScriptCharacter* c = env->ResolveTargetValue(which);
        if (!c) break;
        // Only characters at or above kTimelineDepthEnd are removed. A character at a timeline
        // depth gets a warning that names its path.
        if (c->GetDepth() >= GmvSprite::kTimelineDepthEnd) {
            c->RemoveFromParent();
        } else {
            GString path;
            c->BuildTargetPath(&path);
            env->LogScriptWarning("removeMovieClip(\"%s\") failed - depth must be >= 0\n", path.ToCStr());
        }
        break;
    }
    case 0x26: {  // Trace
        const GASScriptValue v = Pop();
        GASTrace(env, v);
        break;
    }
    case 0x27:  // StartDrag
        DoStartDrag();
        break;
    case 0x28:  // EndDrag
        if (GASMovieRequests* requests = GASGetMovieRequests(env->GetMovieRoot())) requests->EndDrag();
        break;
    case 0x2A:  // Throw
        // The popped value becomes the pending exception. HandleException then picks where
        // execution resumes: after a catching try's sections, or at the block end when nothing
        // catches.
        env->PendingException() = Pop();
        next_ = HandleException();
        break;
    case 0x2B:  // CastOp
        DoInstanceOf(true);
        break;
    case 0x2C:  // ImplementsOp
        DoImplements();
        break;
    case 0x30: {  // RandomNumber
        int32_t n = Pop().ToInt32(env);
        // Counts below 1 become 1, so random(0) and random(-5) both push 0. A count of 10 gives 0
        // to 9.
        if (n < 1) n = 1;
        // The same source as Math.random, so that record and replay cover both.
        Push(GASScriptValue(int32_t(GASNextRandom(env->GetMovieRoot()) % uint32_t(n))));
        break;
    }
    case 0x32: {  // CharToAscii: the first byte, signed, as movies written for it expect
        const GASInternedString s = Pop().ToString(env);
        // An empty string reads its terminating NUL and pushes 0. A first byte of 0xE9 pushes -23.
        Push(GASScriptValue(int32_t(int8_t(s.ToCStr()[0]))));
        break;
    }
    case 0x33: {  // AsciiToChar
        const char c = char(Pop().ToInt32(env) & 0xFF);
        // Only the low byte is kept; for example, 321 gives the character with code 65. Code 0
        // interns an empty string rather than a one-byte NUL.
        Push(GASScriptValue(env->GetStrings()->Intern(&c, c ? 1 : 0)));
        break;
    }
    case 0x34:  // GetTime
        {
        GASMovieRequests* requests = GASGetMovieRequests(env->GetMovieRoot());
        // Without movie requests the time reads 0.
        Push(GASScriptValue(double(requests ? requests->GetPlayTime() : 0)));
    }
        break;
    case 0x36: {  // MBCharToAscii
        const GASInternedString s = Pop().ToString(env);
        const char* p = s.ToCStr();
        // An empty string pushes 0 without decoding anything.
        Push(GASScriptValue(int32_t(*p ? GUtf8::DecodeNextChar(&p) : 0)));
        break;
    }
    case 0x37: {  // MBAsciiToChar
        // The code is masked to 16 bits, so 65601 becomes 65. Code 0 gives the empty string
        // instead of encoding a NUL.
        const uint32_t code16 = Pop().ToUInt32(env) & 0xFFFF;
        char buffer[8] = {};
        size_t length = 0;
        if (code16) GUtf8::EncodeChar(buffer, &length, code16);
        Push(GASScriptValue(env->GetStrings()->Intern(buffer, length)));
        break;
    }
    case 0x3A:  // Delete
        DoDelete(false);
        break;
    case 0x3B:  // Delete2
        DoDelete(true);
        break;
    case 0x3C: {  // DefineLocal
        const GASScriptValue value = Pop();
        const GASInternedString name = Pop().ToString(env);
        // In a function body the value goes to a local, or to an existing variable of that name.
        // Outside a function, DefineLocal behaves as SetVariable.
        if (kind_ == GASExec_Function || kind_ == GASExec_Function2) env->SetLocalOrExisting(name, value);
        else env->SetVariable(name, value, &with_, true);
        break;
    }
    case 0x3D:  // CallFunction
        DoCallFunction();
        break;
    case 0x3E: {  // Return
        const GASScriptValue v = Pop();
        // Without a result slot the returned value is discarded. Either way the block stops at
        // once.
        if (result_) *result_ = v;
        next_ = end_;
        break;
    }
    case 0x3F: {  // Modulo
        GASScriptValue *left, *right;
        if (Operands(&left, &right)) {
            // The right operand converts first, so its conversion runs before the left's.
            const double b = right->ToNumber(env);
            const double a = left->ToNumber(env);
            // A zero divisor gives NaN explicitly. Otherwise fmod keeps the dividend's sign, so -7
            // % 3 is -1.
            left->SetNumber(b == 0 ? std::nan("") : std::fmod(a, b));
            env->Stack().Pop();
            break;
        }
        const double b = Pop().ToNumber(env);
        const double a = Pop().ToNumber(env);
        Push(GASScriptValue(b == 0 ? std::nan("") : std::fmod(a, b)));
        break;
    }
    case 0x40:  // NewObject
        DoNewObject();
        break;
    case 0x41: {  // DefineLocal2
        const GASInternedString name = Pop().ToString(env);
        // Outside a function body the name is popped and nothing is declared.
        if (kind_ == GASExec_Function || kind_ == GASExec_Function2) env->DeclareLocal(name);
        break;
    }
    case 0x42:  // InitArray
        DoInitArray();
        break;
    case 0x43:  // InitObject
        DoInitObject();
        break;
    case 0x44:  // TypeOf
        DoTypeOf();
        break;
    case 0x45: {  // TargetPath
        const GASScriptValue v = Pop();
        // Only a character reference that still resolves yields its path. Anything else, a stale
        // character reference included, pushes undefined.
        if (v.GetType() == GASScriptValue::Character && v.ToCharacter(env)) Push(GASScriptValue(v.GetCharacterPath(env)));
        else Push(GASScriptValue());
        break;
    }
    case 0x46:  // Enumerate
        DoEnumerate(false);
        break;
    case 0x55:  // Enumerate2
        DoEnumerate(true);
        break;
    case 0x4A:
        // The top value is converted in place. On an empty stack At hands back the scratch value,
        // so nothing changes on the stack.
        At(0).ConvertToNumber(env);
        break;
    case 0x4B:
        At(0).ConvertToString(env);
        break;
    case 0x4C:  // PushDuplicate
        // Duplicating from an empty stack pushes undefined, because At returns the cleared scratch
        // value.
        Push(GASScriptValue(At(0)));
        break;
    case 0x4D: {  // StackSwap
        if (env->Stack().Size() < 2) break;  // nothing below the top to exchange with
        const GASScriptValue b = Pop();
        const GASScriptValue a = Pop();
        Push(b);
        Push(a);
        break;
    }
    case 0x4E:
        DoGetMember();
        break;
    case 0x4F:
        DoSetMember();
        break;
    case 0x50:  // Increment
    case 0x51:  // Decrement
    {
        GASScriptValue& v = At(0);
        // A numeric top is stepped in place; for example, Integer 5 becomes Number 6 through
        // SetNumber.
        if (v.IsNumeric()) {
            v.SetNumber(code == 0x50 ? NumberOf(v) + 1 : NumberOf(v) - 1);
            break;
        }
        const double d = v.ToNumber(env);
        // The converted number is taken before the stack is touched. On an empty stack an
        // undefined slot is pushed first, so the result has a place to go.
        if (env->Stack().Size() == 0) Push(GASScriptValue());
        At(0).SetNumber(code == 0x50 ? d + 1 : d - 1);
        break;
    }
    case 0x52:
        DoCallMethod();
        break;
    case 0x53:
        DoNewMethod();
        break;
    case 0x54:
        DoInstanceOf(false);
        break;
    case 0x69:
        DoExtends();
        break;
    default:
        // StopSounds (0x09) has no sounds to stop; everything else listed as ignored does
        // nothing.
        break;
    }
}

[[gnu::always_inline]] inline void GASActionRunner::DispatchLong(uint8_t code, uint32_t payload,
                                                                uint32_t payloadEnd) {
    GASRunEnvironment* env = env_;
    GmvScriptCharacter* target = env->GetTarget();
    const bool live = target && !env->IsTargetInvalid();
    // Every fixed field is read through r, bounded by the payload end, so a short record reads
    // zeros and empty strings.
    GASPayloadReader r(bytes_, payload, payloadEnd);
    switch (code) {
    case 0x81: {  // GotoFrame
        const uint16_t frame = r.U16();
        if (live) target->JumpToFrame(frame);
        CheckTargetGone();
        break;
    }
    case 0x83: {  // GetURL
        uint32_t ul = 0, tl = 0;
        const char* url = r.String(&ul);
        // The texts are copied out because a string cut by the record end has no NUL within it.
        const std::string urlText(url, ul);
        const char* tgt = r.String(&tl);
        const std::string targetText(tgt, tl);
        DoGetURL(urlText.c_str(), targetText.c_str(), 0, false);
        break;
    }
    case 0x87: {  // StoreRegister
        const uint8_t reg = r.U8();
        // In a DefineFunction2 body the value goes to a local register. Elsewhere only registers 0
        // to 3 exist, and stores to any other are ignored. The value stays on the stack.
        if (kind_ == GASExec_Function2) env->GetLocalRegister(reg) = At(0);
        else if (reg < 4) env->GetGlobalRegister(reg) = At(0);
        break;
    }
    case 0x88:  // ConstantPool
        // The record's own position, not the payload's, identifies the pool, so
        // ProcessConstantPool can tell a repeat of this record from a different one.
        block_->ProcessConstantPool(env, pos_, payloadEnd, errorsEnabled_);
        break;
    case 0x8A: {  // WaitForFrame
        const uint16_t frame = r.U16();
        const uint8_t skip = r.U8();
        DoWaitForFrame(nullptr, frame, skip);
        break;
    }
    case 0x8B: {  // SetTarget
        uint32_t length = 0;
        const char* text = r.String(&length);
        // The path is interned with its read length, so a path cut by the record end still
        // resolves by what was read.
        DoSetTarget(env->GetStrings()->Intern(text, length));
        break;
    }
    case 0x8C: {  // GoToLabel
        uint32_t length = 0;
        const char* text = r.String(&length);
        const std::string label(text, length);
        uint32_t frame = 0;
        // A missing label leaves the frame unchanged. The lookup also needs a live target.
        if (live && target->FindLabeledFrame(label.c_str(), &frame, false)) target->JumpToFrame(frame);
        CheckTargetGone();
        break;
    }
    case 0x8D: {  // WaitForFrame2
        const uint8_t skip = r.U8();
        // WaitForFrame2 takes its frame from the stack and lets DoWaitForFrame resolve it,
        // possibly on another clip.
        const GASScriptValue frame = Pop();
        DoWaitForFrame(&frame, 0, skip);
        break;
    }
    case 0x8E:  // DefineFunction2
        DoDefineFunction(payload, payloadEnd, true);
        break;
    case 0x8F:  // Try
        DoTry();
        break;
    case 0x94: {  // With
        const uint16_t size = r.U16();
        // The With object is popped before the body size is used. DoWith measures the body's end
        // from next_, the position after this record.
        DoWith(Pop(), size);
        break;
    }
    case 0x96:  // Push
        DoPush(payload, payloadEnd);
        break;
    case 0x99: {  // Jump
        const int16_t offset = r.I16();
        // The offset is relative to the next record. A target at or past the data end stops the
        // loop and drops the try records without running finally sections. A negative sum wraps to
        // a large value and counts as past the end.
        next_ = uint32_t(int64_t(next_) + offset);
        if (next_ >= dataLength_) jumpedOut_ = true;
        break;
    }
    case 0x9A: {  // GetURL2
        const uint8_t flags = r.U8();
        const GASInternedString targetText = Pop().ToString(env);
        const GASInternedString url = Pop().ToString(env);
        // The url and target are popped as strings, target first, so the script pushes the url
        // below the target.
        DoGetURL(url.ToCStr(), targetText.ToCStr(), flags, true);
        break;
    }
    case 0x9B:  // DefineFunction
        DoDefineFunction(payload, payloadEnd, false);
        break;
    case 0x9D: {  // If
        const int16_t offset = r.I16();
        // A Boolean condition, what compares leave, is read where it lies.
        GASValueStack& stack = env->Stack();
        bool taken;
        if (stack.Size() > 0 && stack.Top().GetType() == GASScriptValue::Boolean) {
            taken = stack.Top().GetBoolRaw();
            stack.Pop();
        } else {
            taken = Pop().ToBool(env);
        }
        if (taken) {
            next_ = uint32_t(int64_t(next_) + offset);
            if (next_ >= dataLength_) jumpedOut_ = true;
        }
        break;
    }
    case 0x9E: {  // Call
        const GASScriptValue frameValue = Pop();
        GmvScriptCharacter* c = nullptr;
        uint32_t frame = 0;
        // The frame's actions run only for a sprite, and only when the current target is live. A
        // failed resolve still pops the frame value.
        if (live && env->ResolveFrame(frameValue, &c, &frame) && c && c->GetObjectType() == GASObjectType_Sprite)
            static_cast<GmvSprite*>(c)->CallFrame(frame);
        break;
    }
    case 0x9F: {  // GotoFrame2
        const uint8_t flags = r.U8();
        // The bias field is present only when flag value 2 is set. Flag value 1 chooses play or
        // stop in DoGotoFrame2.
        const uint32_t bias = (flags & 2) ? r.U16() : 0;
        DoGotoFrame2(flags, bias);
        CheckTargetGone();
        break;
    }
    default:
        break;
    }
}

void GASActionRunner::Run() {
    // This is a reference, because actions push and pop try records while the loop runs.
    const std::vector<GASTryRecord>& tries = env_->TryStack();
    GASExecutionBudget& budget = *budget_;
    // Held aside: the actions' writes to values could otherwise be the loop's own fields.
    const uint8_t* const bytes = bytes_;
    const uint32_t dataLength = dataLength_, end = end_;
    while (pos_ < end) {
        // With blocks whose body lies behind the position are over.
        while (!with_.empty() && (with_.back().end & 0x7FFFFFFF) <= pos_) with_.pop_back();
        if (!tries.empty() && tries.size() > tryBase_) LeaveFinishedTryBodies();
        // An entry abandoned deeper down, for example inside a nested body, stops this block too,
        // without a second log line.
        if (budget.exhausted) break;
        // Both limits are checked before the action is charged. With remaining at 1 the action
        // runs; the next pass finds 0 and logs the stop.
        if (budget.remaining == 0 || (budget.inTick && budget.tickRemaining == 0)) {
            StopForBudget();
            break;
        }
        --budget.remaining;
        if (budget.inTick) --budget.tickRemaining;
        const uint32_t pos = pos_;
        const uint8_t code = bytes[pos];
        if (code >= 0x80) {
            // A long record's header must fit in the data. Otherwise the block ends as if it had
            // reached its end.
            if (pos + 3 > dataLength) break;
            const uint32_t length = uint32_t(bytes[pos + 1]) | (uint32_t(bytes[pos + 2]) << 8);
            // A length that runs past the data ends the block.
            if (pos + 3 + length > dataLength) break;
            // next_ defaults to the following record. Actions that branch, return, throw or skip
            // overwrite it.
            next_ = pos + 3 + length;
            DispatchLong(code, pos + 3, pos + 3 + length);
        } else {
            next_ = pos + 1;
            DispatchShort(code);
        }
        if (jumpedOut_) break;
        pos_ = next_;
    }
    // A normal exit runs the finally sections of try records still open. A jump out of the data
    // discards them unrun.
    if (!jumpedOut_) CloseTryRecords();
    else env_->TryStack().resize(tryBase_);
}

void GASActionRunner::DoPush(uint32_t payload, uint32_t payloadEnd) {
    // Registers and integers, what compiled loops push most, go straight onto the stack; an
    // entry cut by the record's end pushes nothing and ends the record.
    GASValueStack& stack = env_->Stack();
    const uint8_t* p = bytes_ + payload;
    const uint8_t* const end = bytes_ + payloadEnd;
    while (p < end) {
        // Each entry is a type byte followed by its data. Each case consumes exactly its own
        // width, so entries follow one another inside a single record.
        const uint8_t type = *p++;
        const size_t left = size_t(end - p);
        switch (type) {
        case 0: {
            // A string entry needs its NUL inside the record; type 0 followed by 'ab' and a 0
            // pushes 'ab' and advances three bytes.
            const void* nul = std::memchr(p, 0, left);
            if (!nul) return;
            const uint32_t length = uint32_t(static_cast<const uint8_t*>(nul) - p);
            stack.Push(GASScriptValue(env_->GetStrings()->Intern(reinterpret_cast<const char*>(p), length)));
            p += length + 1;
            break;
        }
        case 1: {
            if (left < 4) return;
            const uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
            float f;
            std::memcpy(&f, &bits, 4);
            // The float is widened to a double number.
            PushSet(stack, [f](GASScriptValue& v) { v.SetNumber(f); });
            p += 4;
            break;
        }
        case 2: PushSet(stack, [](GASScriptValue& v) { v.SetNull(); }); break;
        case 3: stack.Push(GASScriptValue()); break;
        case 4:
            if (left < 1) return;
            // Outside a DefineFunction2 body, registers 0 to 3 are the global ones and any higher
            // register pushes undefined. Inside, all registers are local.
            stack.Push(Register(*p++));
            break;
        case 5:
            if (left < 1) return;
            PushSet(stack, [b = *p++ != 0](GASScriptValue& v) { v.SetBool(b); });
            break;
        case 6: {
            if (left < 8) return;
            // The high word comes first, each word little-endian.
            const uint64_t high = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
            const uint64_t low = uint32_t(p[4]) | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 24);
            // For example, bytes 00 00 F0 3F 00 00 00 00 give the bits 0x3FF0000000000000, the
            // double 1.0.
            const uint64_t bits = (high << 32) | low;
            double d;
            std::memcpy(&d, &bits, 8);
            PushSet(stack, [d](GASScriptValue& v) { v.SetNumber(d); });
            p += 8;
            break;
        }
        case 7: {
            if (left < 4) return;
            const uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
            PushSet(stack, [bits](GASScriptValue& v) { v.SetInt(int32_t(bits)); });
            p += 4;
            break;
        }
        case 8:
        case 9: {
            const size_t width = type == 8 ? 1 : 2;
            if (left < width) return;
            const uint32_t index = width == 1 ? p[0] : uint32_t(p[0] | (p[1] << 8));
            p += width;
            const std::vector<GASInternedString>& pool = block_->pool_;
            // An index past the pool's size pushes undefined. This includes any index used before
            // a ConstantPool record has run.
            stack.Push(index < pool.size() ? GASScriptValue(pool[index]) : GASScriptValue());
            break;
        }
        default:
            // An unknown type consumes only its type byte, so the next byte is read as a new type.
            break;  // only the type byte is used
        }
    }
}

void GASActionRunner::DoWith(const GASScriptValue& value, uint32_t size) {
    // At most eight With levels are kept. A deeper body runs with the scope unchanged, and nothing
    // is pushed that would need popping later.
    if (with_.size() >= 8) return;  // a ninth level runs without its object
    GASWithEntry entry;
    // The body starts at next_, just after the With record. With next_ at 100 and size 20 the end
    // is 120, and the loop pops the entry once pos_ reaches 120.
    entry.end = (next_ + size) & 0x7FFFFFFF;
    // A value that is no object still pushes an entry without an object. The loop pops it at the
    // body's end like any other.
    if (GASObjectInterface* object = value.ToObjectInterface(env_)) {
        entry.object = object;
        entry.holder = value;
        // The top bit flags objects whose type lies past the character types, leaving the low 31
        // bits for the end position.
        if (object->GetObjectType() > GASObjectType_LastCharacter) entry.end |= 0x80000000u;
    }
    with_.push_back(entry);
}

void GASActionRunner::DoTry() {
    // Records this block left behind were dropped by the loop before this action.
    GASTryRecord record;
    // The record keeps the Try action's own position. ReadTry rereads the section sizes from the
    // bytes whenever they are needed.
    record.recordPos = pos_;
    record.bodyStart = next_;
    // The stack top is saved so that handling a throw or closing the record can pop whatever the
    // try body pushed above it.
    record.stackTopIndex = env_->Stack().TopIndex();
    env_->TryStack().push_back(record);
}

void GASActionRunner::DoDefineFunction(uint32_t payload, uint32_t payloadEnd, bool second) {
    GASRunEnvironment* env = env_;
    GASPayloadReader r(bytes_, payload, payloadEnd);
    uint32_t nameLength = 0;
    const char* nameText = r.String(&nameLength);
    const GASInternedString name = env->GetStrings()->Intern(nameText, nameLength);
    const uint32_t count = r.U16();
    uint8_t registers = 0;
    uint16_t flags = 0;
    // DefineFunction2 adds a register count and a flags word before the parameters, and a register
    // byte before each parameter name.
    if (second) {
        registers = r.U8();
        flags = r.U16();
    }
    std::vector<GASDefinedFunction::Parameter> parameters;
    for (uint32_t i = 0; i < count && !r.Overrun(); ++i) {
        GASDefinedFunction::Parameter p;
        if (second) p.reg = r.U8();
        uint32_t length = 0;
        const char* text = r.String(&length);
        p.name = env->GetStrings()->Intern(text, length);
        // A parameter cut by the record's end is dropped. The overrun then also makes the
        // body-length read fail, so no function is made.
        if (r.Overrun()) break;
        parameters.push_back(p);
    }
    const uint32_t bodyLength = r.U16();
    if (r.Overrun()) return;  // a record cut short defines nothing
    const uint32_t start = next_;
    // The body lies inline after the record. next_ steps over it, so defining a function does not
    // run it.
    next_ = start + bodyLength;
    GMemoryHeap* heap = env->GetCollector() ? env->GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap();
    GASDefinedFunction* function = new (heap) GASDefinedFunction(
        env, block_, start, bodyLength, with_, second ? GASExec_Function2 : GASExec_Function);
    if (!function) return;
    function->parameters = std::move(parameters);
    function->flags = flags;
    function->registerCount = registers;
    GASFuncRef ref = function->GetFunctionRef();
    // The closure: the innermost activation frame.
    ref.bound = env->GetFrame(0);
    GASScriptValue value(ref);
    const GASStringContext context = env->GetContext();
    // Its prototype object, and its links to Function.
    GASGlobalScope* scope = env->GetGlobalScope();
    GASScriptObject* objectProto = scope ? scope->GetBuiltinPrototype(GASClass_Object) : nullptr;
    GASScriptObject* prototype = new (heap) GASPrototypeObject(context, objectProto);
    // The new prototype's constructor points back at the function, and the function's prototype
    // member points at the prototype.
    if (prototype) {
        prototype->SetMemberRaw(context, env->GetBuiltin(GASBuiltin_constructor), value, GASMember_DontEnum);
        // Kept out of enumerations and deletes, as the built-in classes keep theirs.
        function->SetMemberRaw(context, env->GetBuiltin(GASBuiltin_prototype), GASScriptValue(prototype),
                               GASMember_DontEnum | GASMember_DontDelete);
        prototype->Release();
    }
    // When the global scope provides them, the function inherits from Function's prototype and
    // copies its constructor member, hidden from enumeration and delete.
    if (GASScriptObject* functionProto = scope ? scope->GetBuiltinPrototype(GASClass_Function) : nullptr) {
        function->SetPrototype(context, functionProto);
        GASScriptValue constructor;
        if (functionProto->GetMember(context, env->GetBuiltin(GASBuiltin_constructor), &constructor))
            function->SetMemberRaw(context, env->GetBuiltin(GASBuiltin_constructor), constructor,
                                   GASMember_DontEnum | GASMember_DontDelete);
    }
    function->Release();  // the value holds it
    // A named function becomes a member of the current target, not a variable of the activation.
    // An anonymous one is pushed for the script to use.
    if (!name.IsEmpty()) {
        if (GmvScriptCharacter* target = env->GetTarget()) target->SetMemberRaw(context, name, value, 0);
    } else {
        Push(value);
    }
}

void GASActionRunner::DoCallFunction() {
    GASRunEnvironment* env = env_;
    // From the top the stack holds the name or function, the argument count, then the arguments.
    // Everything is read in place and dropped only after the call, so the arguments stay alive
    // during it.
    const GASScriptValue nameValue = At(0);
    // Count caps the argument count at the values below the two fixed slots; a count of 5 with
    // four values on the stack gives 2.
    const uint32_t count = Count(At(1), 2);
    GASScriptValue function;
    GASScriptValue owner;
    if (nameValue.GetType() == GASScriptValue::String) {
        // A name resolves as a variable, which also gives the owner used as this. Any other value
        // is called as it is, with no owner.
        env->GetVariable(nameValue.ToString(env), &function, &with_, nullptr, &owner);
    } else {
        function = nameValue;
    }
    GASScriptValue result;
    // first is the stack index of the first argument, the slot just below the count.
    const int first = env->Stack().TopIndex() - 2;
    GASObjectInterface* object = function.ToObjectInterface(env);
    // Calling super runs the superclass constructor with the super proxy itself as this.
    if (GASSuperProxy* super = GASAsSuperProxy(object)) {
        const GASFuncRef ctor = super->GetConstructorValue().ToFunctionRef(env);
        if (!ctor.IsEmpty()) env->InvokeFunction(ctor, super, &result, int(count), first);
    } else if (function.IsFunction()) {
        env->InvokeFunction(function.ToFunctionRef(env), owner.ToObjectInterface(env), &result, int(count), first);
    } else if (errorsEnabled_) {
        env->LogScriptError("Error: CallFunction - attempt to call invalid function\n");
    }
    // The name, count and arguments are dropped together, then the result is pushed; it is
    // undefined when nothing was called.
    Drop(count + 2);
    Push(result);
    // A throw inside the call is routed through this block's try records before the target check.
    CheckException();
    CheckTargetGone();
}

void GASActionRunner::DoCallMethod() {
    GASRunEnvironment* env = env_;
    const GASScriptValue nameValue = At(0);
    const GASScriptValue objectValue = At(1);
    const uint32_t count = Count(At(2), 3);
    const int first = env->Stack().TopIndex() - 3;
    GASScriptValue result;
    GASObjectInterface* thisObject = nullptr;
    GASScriptValue thisHolder;
    GCountedRef<GmvCharacter> keepCharacter;
    // An undefined or empty-string name means the object value itself is called, not one of its
    // members.
    const bool named = !nameValue.IsUndefined() &&
                       !(nameValue.GetType() == GASScriptValue::String && nameValue.ToString(env).IsEmpty());
    if (named) {
        const GASInternedString name = nameValue.ToString(env);
        GASScriptValue method;
        GASObjectInterface* object = objectValue.ToObjectInterface(env);
        // A primitive receiver other than null is wrapped into its object so its methods resolve.
        // The copy pushed here only feeds WrapPrimitive.
        if (!object && objectValue.IsPrimitive() && !objectValue.IsNull()) {
            Push(objectValue);
            thisHolder = env->WrapPrimitive(0);
            Drop(1);
            object = thisHolder.ToObjectInterface(env);
        } else {
            thisHolder = objectValue;
        }
        if (object) {
            env->GetMemberResolved(object, name, &method);
            thisObject = object;
            // A method may remove its own character (removeMovieClip): it lives until the
            // call is checked below.
            const int type = object->GetObjectType();
            if (type >= GASObjectType_Sprite && type <= GASObjectType_LastCharacter)
                keepCharacter = GCountedRef<GmvCharacter>(static_cast<GmvScriptCharacter*>(object));
            // When the receiver is itself a function reference, that reference is passed along to
            // the invocation.
            const GASFuncRef* thisFunction =
                objectValue.GetType() == GASScriptValue::FunctionRef ? &objectValue.GetFuncRefRaw() : nullptr;
            if (method.IsFunction())
                env->InvokeFunction(method.ToFunctionRef(env), thisObject, &result, int(count), first, name,
                                    thisFunction);
        }
    } else {
        GASObjectInterface* object = objectValue.ToObjectInterface(env);
        if (GASSuperProxy* super = GASAsSuperProxy(object)) {
            const GASFuncRef ctor = super->GetConstructorValue().ToFunctionRef(env);
            thisObject = super;
            if (!ctor.IsEmpty()) env->InvokeFunction(ctor, super, &result, int(count), first);
        } else if (objectValue.IsFunction()) {
            GASScriptValue thisValue;
            env->GetVariable(env->GetBuiltin(GASBuiltin_this), &thisValue);
            thisHolder = thisValue;
            thisObject = thisValue.ToObjectInterface(env);
            env->InvokeFunction(objectValue.ToFunctionRef(env), thisObject, &result, int(count), first);
        }
    }
    // A method may remove its own character (removeTextField): the character handle then
    // no longer leads to it, and the pointer taken before the call must not be read.
    if (GmvCharacterRef* ref = thisHolder.GetCharacterRefRaw()) thisObject = ref->character;
    // Name, receiver, count and arguments are all dropped before the result is pushed.
    Drop(count + 3);
    Push(result);
    CheckException();
    // The target check is skipped when the receiver is a character that unloaded during the call.
    // A clip that removes itself through a method therefore does not end the calling block here.
    if (thisObject) {
        const int type = thisObject->GetObjectType();
        const bool unloadedCharacter = type >= GASObjectType_Sprite && type <= GASObjectType_LastCharacter &&
                                       static_cast<GmvScriptCharacter*>(thisObject)->HasStateFlag(
                                           GmvCharacter::State_Unloaded);
        if (!unloadedCharacter) CheckTargetGone();
    }
}

void GASActionRunner::DoNewObject() {
    GASRunEnvironment* env = env_;
    // The name is popped first, then the count. The arguments stay below and are dropped after
    // construction.
    const GASInternedString name = Pop().ToString(env);
    // Nothing is reserved, because the name and count slots are already popped.
    const uint32_t count = Count(Pop(), 0);
    GASScriptValue constructor;
    env->GetVariable(name, &constructor, &with_);
    GASScriptValue instance;
    if (constructor.IsFunction()) {
        if (GASScriptObject* made = env->NewObject(constructor.ToFunctionRef(env), int(count), -1)) {
            instance.SetObjectInterface(made);
            made->Release();
        }
    }
    Drop(count);
    // A non-function constructor or a failed construction pushes undefined.
    Push(instance);
    CheckException();
    CheckTargetGone();
}

void GASActionRunner::DoNewMethod() {
    GASRunEnvironment* env = env_;
    const GASScriptValue nameValue = Pop();
    const GASScriptValue objectValue = Pop();
    const uint32_t count = Count(Pop(), 0);
    GASScriptValue constructor;
    // An undefined or empty name makes the object value itself the constructor.
    const bool named = !nameValue.IsUndefined() && !nameValue.ToString(env).IsEmpty();
    if (!named) {
        constructor = objectValue;
    } else if (GASObjectInterface* object = objectValue.ToObjectInterface(env)) {
        env->GetMemberResolved(object, nameValue.ToString(env), &constructor);
    }
    GASScriptValue instance;
    // Unlike NewObject, a construction that does not happen pushes null.
    instance.SetNull();
    if (constructor.IsFunction()) {
        if (GASScriptObject* made = env->NewObject(constructor.ToFunctionRef(env), int(count), -1)) {
            instance.SetObjectInterface(made);
            made->Release();
        }
    }
    Drop(count);
    Push(instance);
    CheckException();
    CheckTargetGone();
}

void GASActionRunner::DoGetMember() {
    GASRunEnvironment* env = env_;
    const GASScriptValue nameValue = Pop();
    const GASScriptValue objectValue = Pop();
    GASScriptValue result;
    GASObjectInterface* object = objectValue.ToObjectInterface(env);
    GASScriptValue wrapper;
    // Primitive receivers other than null are wrapped, so members of a string or number resolve
    // through its wrapper object.
    if (!object && objectValue.IsPrimitive() && !objectValue.IsNull()) {
        Push(objectValue);
        wrapper = env->WrapPrimitive(0);
        Drop(1);
        object = wrapper.ToObjectInterface(env);
    }
    if (object) {
        // A numeric name on an array reads the element directly; 2.7 reads element 2. An index at
        // or past the length, or an infinite one, leaves undefined with no named lookup. A
        // negative or NaN index is looked up by its string name.
        if (IsNumberName(nameValue) && object->GetObjectType() == GASObjectType_Array) {
            const double d = nameValue.ToNumber(env);
            GASArrayObject* array = static_cast<GASArrayObject*>(static_cast<GASScriptObject*>(object));
            if (d < 0 || std::isnan(d)) env->GetMemberResolved(object, nameValue.ToString(env), &result);
            else if (d < double(array->GetLength())) array->GetElement(uint32_t(d), &result);
        } else {
            env->GetMemberResolved(object, nameValue.ToString(env), &result);
        }
    }
    // Internal kinds a lookup can leave behind (unset, property and resolve-handler values) are
    // never pushed; they become undefined.
    if (result.GetType() == GASScriptValue::Unset || result.GetType() == GASScriptValue::Property ||
        result.GetType() == GASScriptValue::ResolveHandler)
        result.SetUndefined();
    Push(result);
    CheckException();
}

void GASActionRunner::DoSetMember() {
    GASRunEnvironment* env = env_;
    const GASScriptValue value = Pop();
    const GASScriptValue nameValue = Pop();
    const GASScriptValue objectValue = Pop();
    GASObjectInterface* object = objectValue.ToObjectInterface(env);
    // A receiver that is not an object, a primitive included, takes no member. Unlike GetMember,
    // no wrapper is made.
    if (object) {
        if (IsNumberName(nameValue) && object->GetObjectType() == GASObjectType_Array) {
            const double d = nameValue.ToNumber(env);
            GASArrayObject* array = static_cast<GASArrayObject*>(static_cast<GASScriptObject*>(object));
            // An index that is negative, NaN, infinite or beyond the uint32 range is stored as a
            // named member through its string form.
            if (d < 0 || std::isnan(d) || std::isinf(d) || d >= 4294967296.0) {
                object->SetMember(env->GetContext(), nameValue.ToString(env), value, 0);
            } else if (!array->SetElementGrow(uint32_t(d), value)) {
                env->LogScriptWarning("Warning: array index %u is beyond the largest array of %u elements; "
                                      "nothing was stored\n",
                                      unsigned(uint32_t(d)), unsigned(GASArrayObject::kMaxLength));
            }
        } else {
            object->SetMember(env->GetContext(), nameValue.ToString(env), value, 0);
        }
    }
    CheckException();
}

void GASActionRunner::DoInitArray() {
    GASRunEnvironment* env = env_;
    // The count is capped at the values on the stack, so a count of 10 with 3 values builds three
    // elements.
    const uint32_t count = Count(Pop(), 0);
    GASArrayObject* array = GASNewArray(env);
    GASScriptValue result;
    if (array) {
        const GASStringContext context = env->GetContext();
        array->SetLength(count);
        // At(0), the value just below the popped count, becomes element 0, so the topmost value is
        // the array's first element.
        for (uint32_t i = 0; i < count; ++i) array->SetElement(i, At(i));
        // When a global scope exists, the constructor member is set to the Array class, hidden
        // from enumeration and delete.
        if (GASScriptObject* ctor = env->GetGlobalScope() ? env->GetGlobalScope()->GetOrCreateClass(
                                                               env->GetBuiltin(GASClass_Array))
                                                         : nullptr)
            array->SetMemberRaw(context, env->GetBuiltin(GASBuiltin_constructor), GASScriptValue(ctor),
                                GASMember_DontEnum | GASMember_DontDelete);
        result.SetObject(array);
        array->Release();
    }
    Drop(count);
    Push(result);
}

void GASActionRunner::DoInitObject() {
    GASRunEnvironment* env = env_;
    const uint32_t pairs = Count(Pop(), 0) ;
    // Pairs are capped at half the stack; 5 pairs with 7 values give 3.
    const uint32_t count = pairs > env->Stack().Size() / 2 ? env->Stack().Size() / 2 : pairs;
    GASScriptValue result;
    GASScriptValue ctor;
    // Object is looked up as a member of the global object at each InitObject.
    if (GASScriptObject* global = env->GetGlobalObject())
        global->GetMember(env->GetContext(), env->GetBuiltin(GASBuiltin_Object), &ctor);
    GASScriptObject* object = nullptr;
    if (ctor.IsFunction()) {
        Push(GASScriptValue());
        // Construct with no arguments: the pushed placeholder is not one.
        object = env->NewObject(ctor.ToFunctionRef(env), 0, -1);
        Drop(1);
    }
    // Each pair is popped value first, then name. A pair whose name is not a string is consumed
    // without setting a member.
    for (uint32_t i = 0; i < count; ++i) {
        const GASScriptValue value = Pop();
        const GASScriptValue name = Pop();
        if (object && name.GetType() == GASScriptValue::String)
            object->SetMember(env->GetContext(), name.ToString(env), value, 0);
    }
    if (object) {
        result.SetObject(object);
        object->Release();
    }
    // Without a constructor, or when construction fails, the pairs are still popped and undefined
    // is pushed.
    Push(result);
    CheckException();
    CheckTargetGone();
}

void GASActionRunner::DoEnumerate(bool second) {
    GASRunEnvironment* env = env_;
    const GASScriptValue v = Pop();
    GASScriptValue objectValue;
    // Enumerate pops a variable name and looks it up. Enumerate2 pops the object itself.
    if (second) objectValue = v;
    else env->GetVariable(v.ToString(env), &objectValue, &with_);
    GASScriptValue marker;
    marker.SetNull();
    // The null marker goes first, below the names, so the script's loop can tell where the names
    // end. A value that is no object leaves only the marker.
    Push(marker);
    if (GASObjectInterface* object = objectValue.ToObjectInterface(env)) {
        EnumeratePusher pusher(env);
        object->VisitMembers(env->GetContext(), &pusher, GASVisit_Prototypes | GASVisit_Enumeration);
    }
}

void GASActionRunner::DoTypeOf() {
    GASRunEnvironment* env = env_;
    const GASScriptValue v = Pop();
    int name = GASBuiltin_undefined;
    switch (v.GetType()) {
    case GASScriptValue::Null: name = GASBuiltin_null; break;
    case GASScriptValue::Boolean: name = Builtin_boolean; break;
    case GASScriptValue::Number:
    case GASScriptValue::Integer: name = Builtin_number; break;
    case GASScriptValue::String: name = Builtin_string; break;
    case GASScriptValue::Character: {
        GmvScriptCharacter* c = v.ToCharacter(env);
        // A character reference that no longer resolves still reports movieclip. A live character
        // reports movieclip only when it is a sprite.
        name = !c || c->GetObjectType() == GASObjectType_Sprite ? Builtin_movieclip : Builtin_object;
        break;
    }
    case GASScriptValue::Object: name = Builtin_object; break;
    case GASScriptValue::FunctionRef:
    case GASScriptValue::BuiltinClass: name = Builtin_function; break;
    // Any other type, unset included, reports undefined.
    default: break;
    }
    Push(GASScriptValue(env->GetBuiltin(name)));
}

void GASActionRunner::DoSetTarget(const GASInternedString& path) {
    // An empty path returns to the character that was the target when this block started.
    if (path.IsEmpty()) {
        ChangeTarget(entryTarget_, false);
        return;
    }
    if (GmvScriptCharacter* c = env_->FindTargetByPath(path)) ChangeTarget(c, false);
    else ChangeTarget(entryTarget_, true);
}

void GASActionRunner::DoSetTarget2() {
    GASRunEnvironment* env = env_;
    const GASScriptValue v = Pop();
    if (v.GetType() == GASScriptValue::Character) {
        if (GmvScriptCharacter* c = v.ToCharacter(env)) ChangeTarget(c, false);
        else ChangeTarget(entryTarget_, true);
        return;
    }
    const GASInternedString text = v.ToString(env);
    if (text.IsEmpty()) {
        ChangeTarget(entryTarget_, false);
        return;
    }
    GASScriptValue value;
    GmvScriptCharacter* owner = nullptr;
    // The text resolves as a variable with no message, taking the owner the lookup reports.
    env->GetVariable(text, &value, &with_, &owner, nullptr, GASVariableRequest::No_Message);
    // The owner the path reached: its final value when that is a character.
    if (GASRunEnvironment::IsPath(text) && value.GetType() == GASScriptValue::Character)
        owner = value.ToCharacter(env);
    // A plain name without a path never becomes the target. It falls through to the entry target,
    // marked invalid.
    if (!GASRunEnvironment::IsPath(text)) owner = nullptr;
    if (owner) ChangeTarget(owner, false);
    else ChangeTarget(entryTarget_, true);
}

void GASActionRunner::DoGetURL(const char* url, const char* targetText, int flags, bool second) {
    MovieImpl* root = env_->GetMovieRoot();
    static const char kCommand[] = "FSCommand:";
    // A URL starting with FSCommand: loads nothing. The text after the prefix and the target text
    // go to OnFSCommand.
    if (std::strncmp(url, kCommand, sizeof(kCommand) - 1) == 0) {
        if (GASMovieRequests* requests = GASGetMovieRequests(root))
            requests->OnFSCommand(root, url + sizeof(kCommand) - 1, targetText);
        return;
    }
    GASMovieRequests* requests = GASGetMovieRequests(root);
    if (!requests) return;
    if (!second) {
        // The short GetURL always loads a movie into the target, with method 0.
        requests->LoadMovie(targetText, url, env_, 0);
        return;
    }
    // The low two flag bits pick the method: 1 and 2 pass through, while 0 and 3 both give 0.
    const int method = (flags & 3) == 1 ? 1 : (flags & 3) == 2 ? 2 : 0;
    // Flag value 0x80 loads variables into the target instead of a movie.
    if (flags & 0x80) {
        requests->LoadVariables(targetText, url, method);
        return;
    }
    const char* end = nullptr;
    // The target counts as a level only when Gmv_ParseLevelPath accepts it and consumes the whole
    // text. Version 7 and later change the last argument.
    const bool level = Gmv_ParseLevelPath(targetText, &end, env_->GetVersion() >= 7) >= 0 && end && *end == 0;
    // A movie loads only when flag value 0x40 is set or the target is a level. Otherwise GetURL2
    // does nothing.
    if ((flags & 0x40) || level) requests->LoadMovie(targetText, url, env_, method);
}

void GASActionRunner::DoStartDrag() {
    GASRunEnvironment* env = env_;
    GASMovieRequests::DragRecord drag;
    // From the top: the target, the lock-center flag and the constrain flag, then four bound
    // values when constrained.
    drag.character = env->ResolveTargetValue(At(0));
    drag.lockCenter = At(1).ToBool(env);
    drag.constrain = At(2).ToBool(env);
    if (drag.constrain) {
        // Bounds are read in stack order, At(6) left down to At(3) bottom, and each is multiplied
        // by 20; for example, 15 becomes 300.
        drag.left = float(At(6).ToNumber(env) * 20);
        drag.top = float(At(5).ToNumber(env) * 20);
        drag.right = float(At(4).ToNumber(env) * 20);
        drag.bottom = float(At(3).ToNumber(env) * 20);
        // The rectangle sits below the three fixed operands.
        GASScriptValue keep[3] = {At(2), At(1), At(0)};
        // The seven values are dropped and the three fixed ones pushed back, so the Drop(3) below
        // clears all operands in either case.
        Drop(7);
        for (const GASScriptValue& v : keep) Push(v);
    }
    MovieImpl* root = env->GetMovieRoot();
    // A drag starts only for a resolved character. The operands are dropped either way.
    if (GASMovieRequests* requests = GASGetMovieRequests(root))
        if (drag.character) requests->StartDrag(drag);
    Drop(3);
}

void GASActionRunner::DoWaitForFrame(const GASScriptValue* frameValue, uint32_t frame, uint32_t skip) {
    GASRunEnvironment* env = env_;
    GmvScriptCharacter* target = env->GetTarget();
    if (!target || env->IsTargetInvalid()) return;
    GmvScriptCharacter* c = target;
    // WaitForFrame2's stack value may name another clip. A failed resolve leaves next_ untouched.
    if (frameValue && !env->ResolveFrame(*frameValue, &c, &frame)) return;
    if (!c || c->GetObjectType() != GASObjectType_Sprite) return;
    uint32_t total = 0, loaded = 0;
    GASMovieRequests* requests = GASGetMovieRequests(env->GetMovieRoot());
    if (!requests || !requests->GetFrameCounts(static_cast<GmvSprite*>(c), &total, &loaded)) return;
    // A frame past the last is clamped to the last; waiting on frame 30 of 20 waits for frame 19.
    if (total && frame >= total) frame = total - 1;
    // Once the frame is loaded nothing is skipped, and the next action runs.
    if (frame < loaded) return;
    // Skip the next actions unless that would reach the end of the data.
    uint32_t p = next_;
    // Otherwise the next skip records are stepped over by their header lengths. If the walk
    // reaches the data end, nothing is skipped.
    for (uint32_t i = 0; i < skip; ++i) {
        if (p >= dataLength_) return;
        if (bytes_[p] >= 0x80) {
            if (p + 3 > dataLength_) return;
            p += 3 + (uint32_t(bytes_[p + 1]) | (uint32_t(bytes_[p + 2]) << 8));
        } else {
            p += 1;
        }
    }
    if (p >= dataLength_) return;
    next_ = p;
}

void GASActionRunner::DoGotoFrame2(uint8_t flags, uint32_t bias) {
    GASRunEnvironment* env = env_;
    const GASScriptValue frameValue = Pop();
    GmvScriptCharacter* c = nullptr;
    uint32_t frame = 0;
    if (!env->ResolveFrame(frameValue, &c, &frame) || !c) return;
    // The bias is added to the resolved frame: frame 3 with bias 10 jumps to 13. Flag value 1 then
    // chooses play or stop.
    c->JumpToFrame(frame + bias);
    c->AssignPlayState((flags & 1) ? MovieImpl::Play_Playing : MovieImpl::Play_Stopped);
}

void GASActionRunner::DoDelete(bool second) {
    GASRunEnvironment* env = env_;
    const GASStringContext context = env->GetContext();
    const GASInternedString name = Pop().ToString(env);
    bool deleted = false;
    if (!second) {
        const GASScriptValue objectValue = Pop();
        // In the object form, versions before 7 treat a null or undefined object as none and
        // delete the name from whichever scope holds it.
        if (env->GetVersion() >= 7 || !(objectValue.IsNull() || objectValue.IsUndefined())) {
            if (GASObjectInterface* object = objectValue.ToObjectInterface(env))
                deleted = object->DeleteMember(context, name);
        } else if (GASObjectInterface* owner = env->FindVariableOwner(name, &with_)) {
            deleted = owner->DeleteMember(context, name);
        }
    } else if (GASRunEnvironment::IsPath(name)) {
        GASScriptValue holder;
        GASInternedString last;
        GASVariableRequest request;
        request.name = name;
        request.value = &holder;
        request.withStack = &with_;
        request.flags = GASVariableRequest::No_Message;
        if (env->GetVariableByPath(request, false, &last))
            if (GASObjectInterface* owner = holder.ToObjectInterface(env)) deleted = owner->DeleteMember(context, last);
    } else if (GASObjectInterface* owner = env->FindVariableOwner(name, &with_)) {
        deleted = owner->DeleteMember(context, name);
    }
    // The result is true only when a DeleteMember call reported success.
    Push(GASScriptValue(deleted));
}

void GASActionRunner::DoStringExtract(bool) {
    GASRunEnvironment* env = env_;
    // Operands pop as count, index, string. The index is 1-based, so index 2 with count 3 on
    // 'abcdef' gives 'bcd'.
    const int32_t count = Pop().ToInt32(env);
    const int32_t index = Pop().ToInt32(env);
    const GASInternedString s = Pop().ToString(env);
    const int32_t length = int32_t(GUtf8::GetLength(s.ToCStr(), s.GetSize()));
    int32_t start = index - 1;
    if (start < 0) start = 0;
    // A zero count, or a start past the end, pushes the empty string. An index of 0 or below
    // starts at the first character.
    if (count == 0 || start >= length) {
        Push(GASScriptValue(env->GetBuiltin(GASBuiltin_Empty)));
        return;
    }
    // A negative count, or one reaching past the end, takes the rest of the string.
    const int32_t take = (count < 0 || count > length - start) ? length - start : count;
    const char* begin = s.ToCStr();
    for (int32_t i = 0; i < start; ++i) GUtf8::DecodeNextChar(&begin);
    const char* end = begin;
    for (int32_t i = 0; i < take; ++i) GUtf8::DecodeNextChar(&end);
    Push(GASScriptValue(env->GetStrings()->Intern(begin, size_t(end - begin))));
}

void GASActionRunner::DoInstanceOf(bool cast) {
    GASRunEnvironment* env = env_;
    GASScriptValue constructor, objectValue;
    // CastOp pops the object first and the constructor below it. InstanceOf takes them in the
    // opposite order.
    if (cast) {
        objectValue = Pop();
        constructor = Pop();
    } else {
        constructor = Pop();
        objectValue = Pop();
    }
    bool is = false;
    if (constructor.IsFunction()) {
        GASScriptObject* ctor = constructor.ToObject(env);
        GASScriptValue prototype;
        GASObjectInterface* object = objectValue.ToObjectInterface(env);
        // The test goes through the constructor's prototype member. A non-function constructor, or
        // a value that is no object, gives false.
        if (ctor && object && ctor->GetMember(env->GetContext(), env->GetBuiltin(GASBuiltin_prototype), &prototype))
            if (GASScriptObject* p = prototype.ToObject(env)) is = object->IsInstanceOf(env->GetContext(), p, true);
    }
    if (!cast) {
        Push(GASScriptValue(is));
    } else if (is) {
        Push(objectValue);
    } else {
        GASScriptValue n;
        n.SetNull();
        Push(n);
    }
}

void GASActionRunner::DoImplements() {
    GASRunEnvironment* env = env_;
    const GASScriptValue constructor = Pop();
    // Below the constructor sit the interface count, then that many interfaces, read in place and
    // dropped afterwards.
    const uint32_t count = Count(Pop(), 0);
    GASScriptValue prototype;
    GASScriptObject* ctor = constructor.IsFunction() ? constructor.ToObject(env) : nullptr;
    if (ctor && ctor->GetMember(env->GetContext(), env->GetBuiltin(GASBuiltin_prototype), &prototype)) {
        GASScriptObject* p = prototype.ToObject(env);
        // Only a prototype object takes interfaces. Otherwise the interfaces are still dropped.
        if (p && p->IsPrototypeObject()) {
            // Interface slots are sized first, and a non-function interface leaves its slot unset.
            static_cast<GASPrototypeObject*>(p)->SetInterfaceCount(int(count));
            for (uint32_t i = 0; i < count; ++i) {
                const GASScriptValue& v = At(i);
                if (v.IsFunction()) p->AddInterface(env->GetContext(), int(i), v.ToObject(env));
            }
        }
    }
    Drop(count);
}

void GASActionRunner::DoExtends() {
    GASRunEnvironment* env = env_;
    // The superclass is on top and the subclass below it. Both are popped even when nothing is
    // extended.
    const GASScriptValue superclass = Pop();
    const GASScriptValue subclass = Pop();
    if (!superclass.IsFunction() || !subclass.IsFunction()) return;
    const GASStringContext context = env->GetContext();
    GASScriptObject* super = superclass.ToObject(env);
    GASScriptObject* sub = subclass.ToObject(env);
    GASScriptValue superProto;
    if (!super || !sub || !super->GetMember(context, env->GetBuiltin(GASBuiltin_prototype), &superProto)) return;
    GASScriptObject* p = superProto.ToObject(env);
    if (!p) return;
    GMemoryHeap* heap = env->GetCollector() ? env->GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap();
    // The subclass gets a new prototype inheriting from the superclass's prototype. Its
    // __constructor__ points at the superclass, hidden from enumeration and delete.
    GASScriptObject* prototype = new (heap) GASPrototypeObject(context, p);
    if (!prototype) return;
    sub->SetMember(context, env->GetBuiltin(GASBuiltin_prototype), GASScriptValue(prototype), 0);
    prototype->SetMemberRaw(context, env->GetBuiltin(GASBuiltin___constructor__), superclass,
                            GASMember_DontEnum | GASMember_DontDelete);
    prototype->Release();
}
