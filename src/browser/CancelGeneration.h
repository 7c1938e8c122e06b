#pragma once

#include <atomic>

// Process-wide: background work notes it when it starts and drops its
// result when it changed meanwhile (Stop for takes, shutdown).
extern std::atomic<int> cancelGeneration;
