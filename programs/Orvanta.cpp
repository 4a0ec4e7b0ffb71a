#include <orvanta/run.hpp>

#include "Orvanta.hpp"

int main() { return orvanta::runFromClock<OrvantaConfig>("Orvanta"); }
