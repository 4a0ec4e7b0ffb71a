#include "OrvantaV2.hpp"

#include <orvanta/run.hpp>

int main() { return orvanta::runFromClock<OrvantaV2Config>("OrvantaV2"); }
