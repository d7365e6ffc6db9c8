/*
 * Default answers of the object interface. The destructor drops the counted prototype link. The
 * optional operations reply as an object without that feature: no text, type 0, an empty function
 * reference, tag 0, not a prototype and not an instance, with interfaces ignored and watches
 * refused. GetConstructor is the one default that reads a member.
 */
#include "movieplayer/script/GASObjectInterface.h"

#include "movieplayer/script/GASScriptObject.h"
#include "movieplayer/script/GASScriptValue.h"
#include "movieplayer/script/GASStringContext.h"

GASMemberVisitor::~GASMemberVisitor() = default;

GASObjectInterface::~GASObjectInterface() {
    // The field is cleared before Release, so no pointer to a prototype that Release may destroy
    // stays behind in this object.
    if (GASScriptObject* p = prototype_) {
        prototype_ = nullptr;
        p->Release();
    }
}

const char* GASObjectInterface::GetTextValue(GASRunEnvironment*) const { return nullptr; }
int GASObjectInterface::GetObjectType() const { return GASObjectType_None; }
GASFuncRef GASObjectInterface::GetFunctionRef() const { return GASFuncRef(); }

// The output starts empty and stays empty when the member is missing or is neither a function
// reference nor, with a run environment present, a built-in class.
void GASObjectInterface::GetConstructor(const GASStringContext& context, GASFuncRef* out) {
    *out = GASFuncRef();
    GASScriptValue value;
    if (!GetMember(context, context.GetBuiltin(GASBuiltin___constructor__), &value)) return;
    if (value.GetType() == GASScriptValue::FunctionRef) *out = value.GetFuncRefRaw();
    // A built-in class not made yet becomes its constructor now.
    else if (value.GetType() == GASScriptValue::BuiltinClass && context.env) *out = value.ToFunctionRef(context.env);
}

int GASObjectInterface::QueryObjectTag() const { return 0; }
bool GASObjectInterface::IsPrototypeObject() const { return false; }
void GASObjectInterface::AddInterface(const GASStringContext&, int, GASScriptObject*) {}
bool GASObjectInterface::IsInstanceOf(const GASStringContext&, const GASScriptObject*, bool) { return false; }
bool GASObjectInterface::Watch(const GASStringContext&, const GASInternedString&, const GASFuncRef&,
                               const GASScriptValue&) {
    return false;
}
bool GASObjectInterface::Unwatch(const GASStringContext&, const GASInternedString&) { return false; }
