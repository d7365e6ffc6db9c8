/*
 * Holds the single process-wide configuration record and its setters. Each setter writes straight
 * into the record, which start-up and the steps read when they next run.
 */
#include "engine/particles/FrkConfig.h"

namespace {
FrkConfig g_config;
}

const FrkConfig& frkConfig() { return g_config; }
FrkConfig& frkConfigMutable();
// Gives write access to the budget calls in FrkContext.cpp, which store counts into the
// configuration.
FrkConfig& frkConfigMutable() { return g_config; }

void frkResetConfig() { g_config = FrkConfig{}; }

// Zero or negative alignments become 1.
void frkSetAlignment(int32_t bytes) { g_config.alignment = bytes > 0 ? bytes : 1; }
int32_t frkGetAlignment() { return g_config.alignment; }
void frkSetLocalParticlePools() { g_config.localParticlePools = true; }

void frkSetGravity(const float* v) {
    if (!v) return;
    for (int i = 0; i < 3; ++i) g_config.gravity[i] = v[i];
}

int frkSetUserSlot(int32_t value, int32_t index) {
    if (index < 0 || index > 31) return -1;
    g_config.userSlots[index] = value;
    return 0;
}

// Indices outside 0..31 read as 0.
int frkGetUserSlot(int32_t index) { return index < 0 || index > 31 ? 0 : g_config.userSlots[index]; }

void frkSetLodParams(float rate, float low, float high, float curve) {
    if (rate >= 0) g_config.lodRate = rate;
    if (low >= 0) g_config.lodLow = low;
    if (high >= 0) g_config.lodHigh = high;
    if (curve >= 0) g_config.lodCurve = curve;
}

void frkSetLodEnabled(int32_t on) { g_config.lodEnabled = on != 0; }

int frkSetWorkerHooks(int32_t parameter, const WorkerHooks& h) {
    g_config.workerParameter = parameter;
    g_config.hooks = h;
    // Always returns 0. An incomplete set is still stored; only hooksPresent stays false.
    g_config.hooksPresent = h.createThread && h.createEvent && h.wait && h.signal &&
                            h.setThreadParameter && h.startThread && h.closeHandle;
    return 0;
}
