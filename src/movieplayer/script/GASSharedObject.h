#pragma once
// SharedObject: persistent local data of a movie. The player only builds and walks data
// trees; a store the host installs (state 37) keeps them, fed and read through a visitor.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvStateRefBase.h"
#include "movieplayer/script/GASClassSupport.h"

class GmvFileOpener;

// The receiver of one data tree. Members of arrays carry their index as name.
class GmvSharedDataVisitor : public GRefCountNTSImpl {
public:
    enum ValueType : int { Type_Undefined = 0, Type_Null = 1, Type_Boolean = 2, Type_Number = 3, Type_String = 4 };
    ~GmvSharedDataVisitor() override;
    virtual void Begin() = 0;
    virtual void PushObject(const char* name) = 0;
    virtual void PushArray(const char* name) = 0;
    virtual void AddProperty(const char* name, const char* value, int type) = 0;
    virtual void PopObject() = 0;
    virtual void PopArray() = 0;
    virtual void End() = 0;
};

// State 37: where shared objects are kept.
class GmvSharedObjectStore : public GmvStateRefBase {
public:
    GmvSharedObjectStore() : GmvStateRefBase(State_SharedObjectStore) {}
    ~GmvSharedObjectStore() override;
    // Replays the stored tree into the visitor; false when there is none to give.
    virtual bool LoadSharedObject(const GString& name, const GString& localPath, GmvSharedDataVisitor* visitor,
                                  GmvFileOpener* opener) = 0;
    // A visitor (one reference for the caller) that stores what it is fed, or null.
    virtual GmvSharedDataVisitor* OpenWriter(const GString& name, const GString& localPath,
                                             GmvFileOpener* opener) = 0;
};

class GASSharedObject : public GASScriptObject {
public:
    explicit GASSharedObject(GASRunEnvironment* env);
    GASSharedObject(const GASStringContext& context, GASScriptObject* prototype);
    int GetObjectType() const override { return GASObjectType_SharedObject; }
    // Scripts cannot replace `data`: the write reports success and stores nothing.
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;

    // Checks the name and keeps both texts; false for a name holding a refused character.
    bool IsValidName(const char* name, const char* localPath);
    void SetData(GASRunEnvironment* env, GASScriptObject* data);
    // Feeds the data tree to the writer (nothing for null).
    void WriteData(GASRunEnvironment* env, GmvSharedDataVisitor* writer);
    int32_t GetSize(GASRunEnvironment* env);

    const GString& GetName() const { return name_; }
    const GString& GetLocalPath() const { return localPath_; }

private:
    GString name_;
    GString localPath_;
};

// The text a number is stored as: the shortest that reads back as the same double, with
// '.' as the decimal mark whatever the locale.
std::string GASSharedNumberText(double value);
// A stored number read back ('.' as the decimal mark; unreadable text is 0).
double GASSharedNumberValue(const char* text);

GASScriptObject* GASMakeSharedObjectClass(GASGlobalScope* scope, GASScriptObject* container,
                                          const GASInternedString& name);
