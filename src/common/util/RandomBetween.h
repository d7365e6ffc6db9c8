#pragma once
#include <cstdint>

// A C runtime rand() draw between the two bounds, both included, whichever is larger.
int32_t RandomBetween(int32_t base, int32_t other);
