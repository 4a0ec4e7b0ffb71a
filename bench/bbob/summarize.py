#!/usr/bin/env python3
"""The BBOB comparison's report from the lines of bbob_bench runs.

Reads RESULTS/runs/*.txt and writes RESULTS/table.md, with for every setting
(suite, dimension, budget) the fraction of (function, instance, target) triples
each optimiser reached, over all functions, per group and per function; and one
runtime-distribution chart RESULTS/ecdf-D<d>-B<b>.png per setting (for the
large-scale suite ecdf-largescale-D<d>-B<b>.png): the fraction of triples
reached against log10(evaluations / D), drawn with gnuplot; the functions on
which a peer reached more than 0.03 more than orvanta; and, for a dimension
run at several budgets, a table of each optimiser's fraction per group at
every budget and a chart RESULTS/budgets-D<d>.png of its fraction against
log10(budget / D). A runs file of the large-scale suite starts with the line
"# suite largescale"; the sections and charts of that suite say so.

usage: summarize.py RESULTS [COMMAND]   (COMMAND: the run's command, for the table)
"""
import collections
import math
import pathlib
import subprocess
import sys

TARGETS = 51
ORDER = ["orvanta", "cmaes", "xnes", "de1220", "sade", "pso_gen", "bee_colony", "crs2_lm", "isres",
         "scipy-de"]
GROUPS = [
    ("separable", range(1, 6)),
    ("moderate", range(6, 10)),
    ("ill-conditioned", range(10, 15)),
    ("multimodal", range(15, 20)),
    ("weak-structure", range(20, 25)),
]

COLOURS = {"orvanta": "#d62728", "cmaes": "#1f77b4", "xnes": "#17becf", "de1220": "#2ca02c",
           "sade": "#bcbd22", "pso_gen": "#9467bd", "bee_colony": "#ff7f0e",
           "crs2_lm": "#8c564b", "isres": "#7f7f7f",
           "scipy-de": "#e377c2"}

Run = collections.namedtuple("Run", "optimizer function instance dimension budget hits suite")

SUITE_LABELS = {"classic": "", "largescale": "large-scale suite, "}


def read_runs(folder):
    runs = []
    for path in sorted((folder / "runs").glob("*.txt")):
        suite = "classic"
        for line in path.read_text().splitlines():
            if line.startswith("# suite "):
                suite = line.split()[2]
                if suite not in SUITE_LABELS:
                    sys.exit(f"summarize.py: {path}: unknown suite {suite}")
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            hits = [None if h == "-" else int(h) for h in fields[9:]]
            if len(hits) != TARGETS:
                sys.exit(f"summarize.py: {path}: a line without {TARGETS} targets")
            runs.append(Run(fields[0], int(fields[1]), int(fields[2]), int(fields[3]),
                            int(fields[4]), hits, suite))
    return runs


def reached(runs):
    """The fraction of (function, instance, target) triples that the runs reached."""
    if not runs:
        return None
    return sum(h is not None for run in runs for h in run.hits) / (TARGETS * len(runs))


def optimizers_in(runs):
    present = {run.optimizer for run in runs}
    return [o for o in ORDER if o in present] + sorted(present - set(ORDER))


def cell(fraction):
    return "" if fraction is None else f"{fraction:.3f}"


def group_table(runs, optimizers):
    lines = ["| optimizer | all | " + " | ".join(name for name, _ in GROUPS) + " | runs |",
             "|---" * (len(GROUPS) + 3) + "|"]
    for optimizer in optimizers:
        own = [run for run in runs if run.optimizer == optimizer]
        cells = [cell(reached(own))]
        cells += [cell(reached([r for r in own if r.function in functions]))
                  for _, functions in GROUPS]
        lines.append(f"| {optimizer} | " + " | ".join(cells) + f" | {len(own)} |")
    return lines


def function_table(runs, optimizers):
    lines = ["| f | " + " | ".join(optimizers) + " |", "|---" * (len(optimizers) + 1) + "|"]
    for function in sorted({run.function for run in runs}):
        cells = [cell(reached([r for r in runs if r.optimizer == o and r.function == function]))
                 for o in optimizers]
        lines.append(f"| f{function} | " + " | ".join(cells) + " |")
    return lines


def comparison_line(runs, optimizers):
    """Per peer: the functions on which orvanta reached more, fewer or the same targets."""
    if "orvanta" not in optimizers:
        return []
    functions = sorted({run.function for run in runs})
    parts = []
    for peer in optimizers:
        if peer == "orvanta":
            continue
        ahead = behind = 0
        for function in functions:
            ours = reached([r for r in runs if r.optimizer == "orvanta" and r.function == function])
            theirs = reached([r for r in runs if r.optimizer == peer and r.function == function])
            if ours is None or theirs is None:
                continue
            ahead += ours > theirs
            behind += ours < theirs
        parts.append(f"{peer} {ahead}/{behind}")
    return ["orvanta ahead/behind on functions, against each peer: " + ", ".join(parts) + "."]


def trailing_table(runs, optimizers, margin=0.03):
    """The functions on which a peer reached more than margin more of the triples than orvanta."""
    if "orvanta" not in optimizers or len(optimizers) < 2:
        return []
    lines = []
    for function in sorted({run.function for run in runs}):
        ours = reached([r for r in runs if r.optimizer == "orvanta" and r.function == function])
        peers = [(reached([r for r in runs if r.optimizer == o and r.function == function]), o)
                 for o in optimizers if o != "orvanta"]
        peers = [(fraction, o) for fraction, o in peers if fraction is not None]
        if ours is None or not peers:
            continue
        best, peer = max(peers)
        if best - ours > margin:
            lines.append(f"| f{function} | {ours:.3f} | {best:.3f} | {peer} |")
    if not lines:
        return [f"orvanta trails no peer by more than {margin} on any function.", ""]
    return [f"Where orvanta trails the best peer by more than {margin}:", "",
            "| f | orvanta | best peer | peer |", "|---|---|---|---|"] + lines + [""]


def budget_table(runs, optimizers, budgets, dimension):
    """Per optimiser and group, the fraction reached by the runs of each budget."""
    lines = ["| optimizer | group | " + " | ".join(f"{b // dimension} D" for b in budgets) + " |",
             "|---" * (len(budgets) + 2) + "|"]
    for optimizer in optimizers:
        for name, functions in [("all", range(1, 25))] + GROUPS:
            cells = [cell(reached([r for r in runs if r.optimizer == optimizer and r.budget == b
                                   and r.function in functions])) for b in budgets]
            lines.append(f"| {optimizer} | {name} | " + " | ".join(cells) + " |")
    return lines


def draw(stem, blocks, optimizers, style, title, xlabel, ylabel, xrange):
    """Writes stem.dat (one block of "x y" lines per optimiser) and draws stem.png with gnuplot:
    one curve per optimiser in its colour, orvanta's the thickest."""
    data, chart = stem.with_suffix(".dat"), stem.with_suffix(".png")
    data.write_text("\n\n\n".join(blocks) + "\n")
    plots = ", ".join(
        f"'{data}' index {i} using 1:2 with {style} linewidth {3 if o == 'orvanta' else 1.5} "
        f"linecolor rgb '{COLOURS.get(o, '#000000')}' title '{o}'"
        for i, o in enumerate(optimizers))
    script = f"""
set terminal pngcairo size 900,600 noenhanced
set output '{chart}'
set title '{title}'
set xlabel '{xlabel}'
set ylabel '{ylabel}'
set xrange [{xrange[0]:.3f}:{xrange[1]:.3f}]
set yrange [0:1]
set key top left
set grid
plot {plots}
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    return chart


def budget_chart(runs, optimizers, suite, dimension, budgets, folder):
    """The fraction of triples each optimiser's runs reached against log10(budget / D)."""
    stem = folder / ("budgets-" + ("" if suite == "classic" else f"{suite}-") + f"D{dimension}")
    blocks = []
    for optimizer in optimizers:
        points = [(math.log10(b / dimension),
                   reached([r for r in runs if r.optimizer == optimizer and r.budget == b]))
                  for b in budgets]
        blocks.append("\n".join(f"{x:.6f} {y:.6f}" for x, y in points if y is not None))
    low, high = math.log10(budgets[0] / dimension), math.log10(budgets[-1] / dimension)
    return draw(stem, blocks, optimizers, "linespoints pointtype 7",
                f"{SUITE_LABELS[suite]}D = {dimension}: the fraction of (function, instance, "
                "target) reached at each budget",
                "log10(budget / D)", "fraction reached by the end of the run",
                (low - 0.2, high + 0.2))


def ecdf_chart(runs, optimizers, suite, dimension, budget, folder):
    """The fraction of triples reached against log10(evaluations / D), one step curve each."""
    stem = folder / ("ecdf-" + ("" if suite == "classic" else f"{suite}-")
                     + f"D{dimension}-B{budget // dimension}")
    end = math.log10(budget / dimension)
    blocks = []
    for optimizer in optimizers:
        own = [run for run in runs if run.optimizer == optimizer]
        total = TARGETS * len(own)
        hits = sorted(h for run in own for h in run.hits if h is not None)
        points = [(math.log10(1 / dimension), 0.0)]
        points += [(math.log10(h / dimension), (i + 1) / total) for i, h in enumerate(hits)]
        points.append((end, len(hits) / total))
        blocks.append("\n".join(f"{x:.6f} {y:.6f}" for x, y in points))
    functions = len({run.function for run in runs})
    instances = len({run.instance for run in runs})
    return draw(stem, blocks, optimizers, "steps",
                f"{SUITE_LABELS[suite]}D = {dimension}, budget {budget // dimension} D: "
                f"{functions} functions x {instances} instances x 51 targets",
                "log10(evaluations / D)", "fraction of (function, instance, target) reached",
                (math.log10(1 / dimension), end))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = pathlib.Path(sys.argv[1])
    runs = read_runs(folder)
    if not runs:
        sys.exit(f"summarize.py: no runs under {folder / 'runs'}")
    lines = ["# BBOB comparison: fraction of (function, instance, target) triples reached", ""]
    if len(sys.argv) == 3:
        lines += ["Command: `" + sys.argv[2] + "`", ""]
    lines += ["Targets: 10^(2 - k/5), k = 0..50, on f - f_opt; every run has exactly its budget "
              "of objective calls in [-5, 5]^D.", ""]
    settings = sorted({(run.suite, run.dimension, run.budget) for run in runs})
    for suite, dimension, budget in settings:
        chosen = [run for run in runs
                  if (run.suite, run.dimension, run.budget) == (suite, dimension, budget)]
        optimizers = optimizers_in(chosen)
        chart = ecdf_chart(chosen, optimizers, suite, dimension, budget, folder)
        lines += [f"## {SUITE_LABELS[suite]}D = {dimension}, budget {budget // dimension} D = "
                  f"{budget} calls", ""]
        lines += group_table(chosen, optimizers) + [""]
        lines += comparison_line(chosen, optimizers) + [""]
        lines += [f"![runtime distribution]({chart.name})", ""]
        lines += trailing_table(chosen, optimizers)
        lines += ["Per function:", ""]
        lines += function_table(chosen, optimizers) + [""]
    for suite, dimension in sorted({(s, d) for s, d, _ in settings}):
        budgets = sorted({b for s, d, b in settings if (s, d) == (suite, dimension)})
        if len(budgets) < 2:
            continue
        chosen = [run for run in runs if (run.suite, run.dimension) == (suite, dimension)]
        optimizers = optimizers_in(chosen)
        chart = budget_chart(chosen, optimizers, suite, dimension, budgets, folder)
        lines += [f"## {SUITE_LABELS[suite]}D = {dimension}, by budget", ""]
        lines += budget_table(chosen, optimizers, budgets, dimension) + [""]
        lines += [f"![fraction reached by budget]({chart.name})", ""]
    (folder / "table.md").write_text("\n".join(lines))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
