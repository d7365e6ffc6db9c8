#pragma once
// The component object model as the movie player was written against it: result codes,
// 16-byte identifiers, the reference-counted base interface with its interface query, the
// per-thread apartment (CoInitializeEx, CoUninitialize) and object creation by class
// identifier. The classes that CoCreateInstance makes are the movie graph's
// (platform/movie/DirectShow.h).
#include <cstdint>

namespace plat::com {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
// CoCreateInstance before the thread's apartment was initialised.
constexpr HRESULT CO_E_NOTINITIALIZED = HRESULT(0x800401F0u);
// CoInitializeEx asking for another model than the thread's apartment has.
constexpr HRESULT RPC_E_CHANGED_MODE = HRESULT(0x80010106u);
// CoCreateInstance of a class nobody makes.
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// The project's identifiers: the number names the interface or class; the rest is one
// constant tail. Nothing outside the program compares them.
constexpr GUID MakeProjectGuid(uint32_t number) {
    return GUID{number, 0x51E1, 0x4C0D, {0x9A, 0x7E, 0x51, 0x4D, 0x45, 0x4F, 0x56, 0x49}};
}

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // An object deletes itself when its last reference goes; nobody deletes an interface.
    ~IUnknown() = default;
};

constexpr IID IID_IUnknown = MakeProjectGuid(0x0000);

// Apartment models.
constexpr uint32_t COINIT_MULTITHREADED = 0x0;
constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;
// Creation contexts.
constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
constexpr uint32_t CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// Counted per thread: the first call answers S_OK, each further call with the same model
// S_FALSE (and needs its own CoUninitialize); another model answers RPC_E_CHANGED_MODE and is
// not counted. A CoUninitialize without a counted initialisation changes nothing.
HRESULT CoInitializeEx(void* reserved, uint32_t model);
void CoUninitialize();
// CO_E_NOTINITIALIZED outside an apartment; REGDB_E_CLASSNOTREG for a class this platform
// does not make; E_NOINTERFACE when the object lacks the interface.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** out);

// The calling thread's count of initialisations not yet undone (tests).
int32_t ApartmentDepth();

}  // namespace plat::com
