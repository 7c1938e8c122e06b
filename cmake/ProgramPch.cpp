// Builds the precompiled header that the check programs and the benchmarks
// share; it defines nothing itself.
