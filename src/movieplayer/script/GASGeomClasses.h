#pragma once
// The classes of "flash.geom": Point, Rectangle and Matrix keep their values in ordinary
// members; ColorTransform keeps a native colour transform behind computed members;
// Transform is a live view of one character's matrix and colour transform.
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GmvColorTransform.h"
#include "movieplayer/script/GASClassSupport.h"

class GASPointObject : public GASScriptObject {
public:
    explicit GASPointObject(GASRunEnvironment* env);
    int GetObjectType() const override { return GASObjectType_Point; }
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;

    // `x` and `y` of any object, converted to numbers (missing ones are undefined).
    static void GetNumbers(GASRunEnvironment* env, GASObjectInterface* object, double* x, double* y);
    static void GetValues(GASRunEnvironment* env, GASObjectInterface* object, GASScriptValue* x, GASScriptValue* y);
    static void SetNumbers(GASRunEnvironment* env, GASObjectInterface* object, double x, double y);
    static void SetValues(GASRunEnvironment* env, GASObjectInterface* object, const GASScriptValue& x,
                          const GASScriptValue& y);
    // A new point (one reference) with the numbers, or null.
    static GASScriptObject* Make(GASRunEnvironment* env, double x, double y);
};

class GASRectangleObject : public GASScriptObject {
public:
    explicit GASRectangleObject(GASRunEnvironment* env);
    int GetObjectType() const override { return GASObjectType_Rectangle; }
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;

    // Edges as doubles: left = x, top = y, right = x + width, bottom = y + height.
    void GetRect(GASRunEnvironment* env, double* left, double* top, double* right, double* bottom);
    void SetRect(GASRunEnvironment* env, double left, double top, double right, double bottom);
    void GetMembers(GASRunEnvironment* env, GASScriptValue out[4]);
    void SetMembers(GASRunEnvironment* env, const GASScriptValue values[4]);
};

class GASMatrixObject : public GASScriptObject {
public:
    explicit GASMatrixObject(GASRunEnvironment* env);
    int GetObjectType() const override { return GASObjectType_Matrix; }

    // a, b, c, d, tx, ty in single precision; missing members take the identity's values.
    static GMatrix2D GetMatrix(GASRunEnvironment* env, GASObjectInterface* object);
    static void SetMatrix(GASRunEnvironment* env, GASObjectInterface* object, const GMatrix2D& m);
    // Translation in twips, written in pixels.
    static void SetMatrixFromTwips(GASRunEnvironment* env, GASObjectInterface* object, const GMatrix2D& m);
};

class GASColorTransformObject : public GASScriptObject {
public:
    explicit GASColorTransformObject(GASRunEnvironment* env);
    int GetObjectType() const override { return GASObjectType_ColorTransform; }
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;

    GmvColorTransform cxform;
};

class GASTransformObject : public GASScriptObject {
public:
    explicit GASTransformObject(GASRunEnvironment* env);
    int GetObjectType() const override { return GASObjectType_Transform; }
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;
    void VisitChildren(int op) override;
    void Finalize() override;

    // Binds the character (held by its name reference, so it may go first).
    void SetTarget(GASRunEnvironment* env, GmvScriptCharacter* character);
    // The character, or null when none was bound or it is gone.
    GmvScriptCharacter* ResolveTarget(GASRunEnvironment* env) const;

private:
    GASScriptValue target_;  // a character value, or undefined
    GASScriptValue matrix_, colorTransform_, pixelBounds_;  // the objects reads hand out
};

GASScriptObject* GASMakePointClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
GASScriptObject* GASMakeRectangleClass(GASGlobalScope* scope, GASScriptObject* container,
                                       const GASInternedString& name);
GASScriptObject* GASMakeMatrixClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
GASScriptObject* GASMakeColorTransformClass(GASGlobalScope* scope, GASScriptObject* container,
                                            const GASInternedString& name);
GASScriptObject* GASMakeTransformClass(GASGlobalScope* scope, GASScriptObject* container,
                                       const GASInternedString& name);
