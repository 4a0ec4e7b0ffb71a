// The convergence chart of one run, drawn by gnuplot.
#ifndef ORVANTA_REPORT_PLOT_HPP
#define ORVANTA_REPORT_PLOT_HPP

#include <string>
#include <vector>

#include "summary.hpp"

namespace orvanta::report {

// Whether a gnuplot program is on the PATH.
bool gnuplotIsInstalled();

// Whether path names a chart this tool can draw: it ends in .png or .svg.
bool isChartPath(const std::string& path);

// Draws best and median fitness per generation into path (PNG or SVG by its
// extension). The file is replaced only when gnuplot succeeds, and a failure
// leaves no file behind. gnuplot's standard error is kept back; a failure
// throws std::runtime_error naming what failed, with gnuplot's first error.
void drawConvergence(const std::vector<GenerationSummary>& history, const std::string& path);

}  // namespace orvanta::report

#endif
