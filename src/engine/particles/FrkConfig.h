#pragma once
// The particle library's process-wide configuration: set before start-up, read by the budget
// calls, the start-up and (gravity, distance fade) by every step.
#include <cstdint>

// Host-supplied thread and event services for the optional particle worker. Handles are the
// host's own values; the library only passes them back.
using FrkThreadEntry = uint32_t (*)(void* parameter);
struct WorkerHooks {
    void* (*createThread)(FrkThreadEntry entry, void* parameter, int32_t suspended, uint32_t* threadId);
    void* (*createEvent)(void* attributes, int32_t manualReset, int32_t initialState);
    void (*wait)(void* handle, int32_t timeout);
    void (*signal)(void* event);
    void (*setThreadParameter)(void* thread, int32_t parameter);
    void (*startThread)(void* thread);
    void (*closeHandle)(void* handle);
};

struct FrkConfig {
    int32_t alignment = 1;
    int32_t systems = 3;
    int32_t emitters = 512;  // the hint until a budget call replaces it by the capacity
    int32_t particles = 8192;
    int32_t outputTerm = 64;
    int32_t effectInstances = 128;
    int32_t effectDefinitions = 64;
    int32_t workerParameter = -1;
    int32_t reserve[3] = {0, 0, 0};
    bool localParticlePools = false;
    float gravity[3] = {0.0f, 1.0f, 0.0f};
    float lodRate = 0.005f;
    float lodLow = 0.2f;
    float lodHigh = 0.8f;
    float lodCurve = 1.5625f;
    bool lodEnabled = true;
    int32_t userSlots[32] = {};
    WorkerHooks hooks = {};
    bool hooksPresent = false;
};

// The configuration in effect; the library reads it, the setters below write it.
const FrkConfig& frkConfig();
// Puts every value back to its default (for a host that starts the library more than once).
void frkResetConfig();

void frkSetAlignment(int32_t bytes);
int32_t frkGetAlignment();
void frkSetLocalParticlePools();
void frkSetGravity(const float* vector3);
// -1 outside 0..31.
int frkSetUserSlot(int32_t value, int32_t index);
int frkGetUserSlot(int32_t index);
// Each value is replaced only while it is not negative.
void frkSetLodParams(float rate, float low, float high, float curve);
void frkSetLodEnabled(int32_t on);
// Keeps the parameter and the hooks; the set counts as present only when all seven are given.
int frkSetWorkerHooks(int32_t parameter, const WorkerHooks& hooks);

// Debug builds stop on damage the library can only detect (a freed block's guard words).
#ifndef FRK_DEBUG
#define FRK_DEBUG 0
#endif
