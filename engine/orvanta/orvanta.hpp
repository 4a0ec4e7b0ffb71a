// The engine's run-time API in one include: minimize and maximize over a box
// (optimize.hpp), the ask/tell Search they loop over (search.hpp), their
// options and strategies (options.hpp, strategy.hpp) and the draw source
// (draw.hpp). The colony the programs are built on, with its problem fixed at
// compile time, is apart: orvanta/colony/run.hpp.
#ifndef ORVANTA_ORVANTA_HPP
#define ORVANTA_ORVANTA_HPP

#include "batch.hpp"
#include "detail/cplusplus20.hpp"
#include "draw.hpp"
#include "optimize.hpp"
#include "options.hpp"
#include "search.hpp"
#include "strategy.hpp"

#endif
