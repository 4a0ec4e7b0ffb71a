#include <orvanta/run.hpp>

#include "OrvantaV2.hpp"

int main() { return orvanta::runFromClock<OrvantaV2Config>("OrvantaV2"); }
