/*
 * Runs the OrvantaV2Config search once; starts within the same clock second share a seed.
 */
#include "OrvantaV2.hpp"

#include "run_from_clock.hpp"

int main() { return runFromClock<OrvantaV2Config>("OrvantaV2"); }
