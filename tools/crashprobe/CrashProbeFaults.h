#pragma once
// The faults crashprobe makes. Each lives in a function of its own so that reports show
// it by name in their call stacks.

void CrashProbeNullWrite();
void CrashProbeNullRead();
void CrashProbeDivideByZero();
void CrashProbeAbort();
void CrashProbeStackOverflow();
void CrashProbeThrow();
