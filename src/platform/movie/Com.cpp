/*
 * Keeps each thread's apartment as a counter and a model: CoInitializeEx raises the counter only
 * for the model already held, and CoUninitialize lowers it but never below zero.
 */
#include "platform/movie/Com.h"

namespace plat::com {
namespace {

struct Apartment {
    int32_t depth = 0;
    uint32_t model = 0;
};
thread_local Apartment t_apartment;

}  // namespace

HRESULT CoInitializeEx(void*, uint32_t model) {
    Apartment& a = t_apartment;
    if (a.depth > 0 && a.model != model) return RPC_E_CHANGED_MODE;
    a.model = model;
    return a.depth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_apartment.depth > 0) --t_apartment.depth;
}

int32_t ApartmentDepth() { return t_apartment.depth; }

}  // namespace plat::com
