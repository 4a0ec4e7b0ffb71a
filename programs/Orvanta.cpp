#include "Orvanta.hpp"

#include <orvanta/run.hpp>

int main() { return orvanta::runFromClock<OrvantaConfig>("Orvanta"); }
