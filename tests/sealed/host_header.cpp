// A header the host has (the benchmark library's, from the host's
// /usr/include) and the target does not: a sealed target compile fails here.
#include <benchmark/benchmark.h>
