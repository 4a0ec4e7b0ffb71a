// The whole engine in one include.
#ifndef ORVANTA_ORVANTA_HPP
#define ORVANTA_ORVANTA_HPP

#include "bee.hpp"
#include "bee_best_group.hpp"
#include "configuration.hpp"
#include "detail/cplusplus20.hpp"
#include "draw.hpp"
#include "optimize.hpp"
#include "options.hpp"
#include "report.hpp"
#include "run.hpp"
#include "search.hpp"

#endif
