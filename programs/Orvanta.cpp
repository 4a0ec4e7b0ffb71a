/*
 * Runs the OrvantaConfig search once; the string passed only prefixes a report-write error.
 */
#include "Orvanta.hpp"

#include "run_from_clock.hpp"

int main() { return runFromClock<OrvantaConfig>("Orvanta"); }
