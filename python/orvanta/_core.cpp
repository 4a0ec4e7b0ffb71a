// orvanta._core: the compiled part of the Python package, a thin binding of
// orvanta::Search (plan a batch, accept its values, save and load the whole
// run), of the checkpoint file, and of the engine's drive loop, which
// minimize runs with Python's evaluation and callback (orvanta/_optimize.py).
// The GIL is released while a Search asked or told directly plans or accepts
// a batch, since no Python runs then.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <orvanta/detail/checkpoint.hpp>
#include <orvanta/optimize.hpp>
#include <orvanta/search.hpp>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "encoding.hpp"
#include "option_table.hpp"

namespace py = pybind11;

namespace {

// A Search that threads share safely. The engine runs without the GIL, so its
// state is guarded: what changes the run (ask, tell, the drive loop) is one
// call at a time, and a second thread's is refused rather than raced; what
// reads it (a save, a pickle, progress, the result) waits until a change in
// progress is whole, so that a saved state always loads.
class Run {
 public:
  explicit Run(orvanta::Search search) : search(std::move(search)) {}

  // Held by a call that changes the run.
  class Use {
   public:
    explicit Use(Run& run) : run(run) {
      if (run.busy.exchange(true))
        throw std::logic_error("orvanta: this Search is in use by another thread");
      const py::gil_scoped_release release;
      run.engine.lock();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    ~Use() {
      run.engine.unlock();
      run.busy = false;
    }

   private:
    Run& run;
  };

  // Held by a call that reads it; the drive loop's own callback reads it
  // while the loop holds it, hence a recursive mutex.
  class Read {
   public:
    explicit Read(const Run& run) : run(run) {
      const py::gil_scoped_release release;
      run.engine.lock();
    }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    ~Read() { run.engine.unlock(); }

   private:
    const Run& run;
  };

  orvanta::Search search;

 private:
  mutable std::recursive_mutex engine;
  std::atomic<bool> busy = false;
};

// The one of values that has the name; what is named otherwise is a
// ValueError naming the choices.
template <class Values>
auto valueNamed(const char* what, const Values& values, const std::string& name) {
  std::string names;
  for (auto value : values) {
    if (name == orvanta::nameOf(value)) return value;
    names += (names.empty() ? "'" : ", '") + std::string(orvanta::nameOf(value)) + "'";
  }
  throw std::invalid_argument(std::string("orvanta: ") + what + " must be one of " + names +
                              ", got '" + name + "'");
}

// The values' names, a tuple, in their order.
template <class Values>
py::tuple namesOf(const Values& values) {
  py::list names;
  for (auto value : values) names.append(orvanta::nameOf(value));
  return py::tuple(names);
}

// The options given, by the option table's Python names, with the engine's
// defaults for the others; Python has made each value of its kind, and the
// engine's checks name what is wrong as Python does.
orvanta::Options optionsOf(const py::dict& given) {
  orvanta::Options options;
  orvanta::detail::forEachOption([&](const auto& option) {
    if (!given.contains(option.pythonName)) return;
    const py::handle value = given[option.pythonName];
    using T = std::decay_t<decltype(options.*option.field)>;
    if constexpr (std::is_same_v<T, orvanta::Strategy>)
      options.*option.field =
          valueNamed("strategy", orvanta::strategies(), value.cast<std::string>());
    else if constexpr (std::is_same_v<T, orvanta::Covariance>)
      options.*option.field =
          valueNamed("covariance", orvanta::covariances, value.cast<std::string>());
    else
      options.*option.field = value.cast<T>();
  });
  orvanta::detail::checkOptions(options, orvanta::detail::Naming::python);
  return options;
}

std::unique_ptr<Run> makeRun(py::array_t<double, py::array::c_style | py::array::forcecast> lower,
                             py::array_t<double, py::array::c_style | py::array::forcecast> upper,
                             bool maximize, const py::dict& given) {
  if (lower.ndim() != 1 || upper.ndim() != 1 || lower.size() != upper.size())
    throw std::invalid_argument(
        "orvanta: the lower and upper bounds must be two vectors of one size");
  std::vector<std::pair<double, double>> box;
  for (py::ssize_t k = 0; k < lower.size(); ++k) box.emplace_back(lower.at(k), upper.at(k));
  const orvanta::Sense sense = maximize ? orvanta::Sense::maximize : orvanta::Sense::minimize;
  const orvanta::Options options = optionsOf(given);
  if (!box.empty()) orvanta::detail::checkedEncoding(box, options, orvanta::detail::Naming::python);
  return std::make_unique<Run>(orvanta::Search(box, options, sense));
}

py::array_t<double> vectorOf(std::span<const double> values) {
  py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// A batch's points, one row per candidate, in a fresh array.
py::array_t<double> pointsOf(const orvanta::Batch& batch) {
  py::array_t<double> points(
      {static_cast<py::ssize_t>(batch.size()), static_cast<py::ssize_t>(batch.dimension())});
  std::copy(batch.points().begin(), batch.points().end(), points.mutable_data());
  return points;
}

// The batch asked, in a fresh array.
py::array_t<double> ask(Run& run) {
  Run::Use use(run);
  const orvanta::Batch* batch = nullptr;
  {
    py::gil_scoped_release release;
    batch = &run.search.ask();
  }
  return pointsOf(*batch);
}

using Reals = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A batch's constraint values as the engine takes them: an array of shape
// (S, m), a row per candidate, read row by row.
std::vector<double> constraintsOf(const Reals& constraints, std::size_t candidates, std::size_t m) {
  if (constraints.ndim() != 2 || static_cast<std::size_t>(constraints.shape(0)) != candidates ||
      static_cast<std::size_t>(constraints.shape(1)) != m)
    throw std::invalid_argument("orvanta: the constraint values must be an array of shape (" +
                                std::to_string(candidates) + ", " + std::to_string(m) +
                                "), a row per candidate");
  return {constraints.data(), constraints.data() + constraints.size()};
}

void tell(Run& run, Reals values, const std::optional<Reals>& constraints) {
  Run::Use use(run);
  if (values.ndim() != 1)
    throw std::invalid_argument("orvanta: tell takes a vector of values, got an array of " +
                                std::to_string(values.ndim()) + " dimensions");
  const auto m = static_cast<std::size_t>(run.search.options().constraintCount);
  if (m > 0 && !constraints)
    throw std::invalid_argument("orvanta: this run has constraint_count " + std::to_string(m) +
                                ": tell takes their values too, an array of shape (S, " +
                                std::to_string(m) + ")");
  if (m == 0 && constraints)
    throw std::invalid_argument("orvanta: this run has no constraints (constraint_count 0)");
  std::vector<double> copied(values.data(), values.data() + values.size());
  const std::vector<double> g =
      m > 0 ? constraintsOf(*constraints, copied.size(), m) : std::vector<double>();
  py::gil_scoped_release release;
  run.search.tell(copied, g);
}

// Known evaluations: points of shape (K, D), K values, and with
// constraint_count m their constraint values of shape (K, m).
void inject(Run& run, const Reals& points, const Reals& values,
            const std::optional<Reals>& constraints) {
  Run::Use use(run);
  const std::size_t n = run.search.dimension();
  if (points.ndim() != 2 || static_cast<std::size_t>(points.shape(1)) != n || values.ndim() != 1 ||
      points.shape(0) != values.shape(0))
    throw std::invalid_argument("orvanta: inject takes points of shape (K, " + std::to_string(n) +
                                ") and K values");
  const auto m = static_cast<std::size_t>(run.search.options().constraintCount);
  if ((m > 0) != constraints.has_value())
    throw std::invalid_argument(m > 0
                                    ? "orvanta: this run has constraint_count " +
                                          std::to_string(m) + ": inject takes their values too"
                                    : "orvanta: this run has no constraints (constraint_count 0)");
  const std::vector<double> x(points.data(), points.data() + points.size()),
      v(values.data(), values.data() + values.size()),
      g = m > 0 ? constraintsOf(*constraints, v.size(), m) : std::vector<double>();
  py::gil_scoped_release release;
  run.search.inject(x, v, g);
}

py::tuple progress(const Run& run) {
  const Run::Read read(run);
  const orvanta::Progress p = run.search.progress();
  return py::make_tuple(p.generation, p.evaluations, p.bestValue, vectorOf(p.bestPoint),
                        orvanta::nameOf(p.lastSiteStop), p.sigma);
}

py::tuple result(const Run& run) {
  const Run::Read read(run);
  const orvanta::Result r = run.search.result();
  return py::make_tuple(vectorOf(r.point), r.value, r.evaluations, r.generations,
                        orvanta::nameOf(r.stopReason), r.violation);
}

// The run's state; a run another thread asks or tells is refused, not torn.
py::bytes saved(const Run& run) {
  const Run::Read read(run);
  std::string bytes;
  {
    py::gil_scoped_release release;
    bytes = run.search.saved();
  }
  return py::bytes(bytes);
}

std::unique_ptr<Run> load(const py::bytes& state) {
  std::istringstream in(static_cast<std::string>(state));
  try {
    return std::make_unique<Run>(orvanta::Search::load(in));
  } catch (const std::runtime_error& refused) {
    throw std::invalid_argument(refused.what());
  }
}

py::dict options(const orvanta::Options& o) {
  py::dict d;
  orvanta::detail::forEachOption([&](const auto& option) {
    using T = std::decay_t<decltype(o.*option.field)>;
    if constexpr (std::is_same_v<T, orvanta::Strategy> || std::is_same_v<T, orvanta::Covariance>)
      d[option.pythonName] = orvanta::nameOf(o.*option.field);
    else
      d[option.pythonName] = o.*option.field;
  });
  return d;
}

// The option table as Python reads it: (name, kind, kept by a saved state),
// kind one of "bool", "int", "real", "reals", "indices", "strategy",
// "covariance", "path".
py::tuple optionTable() {
  py::list rows;
  orvanta::detail::forEachOption([&](const auto& option) {
    using T = std::decay_t<decltype(orvanta::Options{}.*option.field)>;
    const char* kind = std::is_same_v<T, orvanta::Strategy>     ? "strategy"
                       : std::is_same_v<T, orvanta::Covariance> ? "covariance"
                       : std::is_same_v<T, std::string>         ? "path"
                       : std::is_same_v<T, std::vector<double>> ? "reals"
                       : std::is_same_v<T, std::vector<int>>    ? "indices"
                       : std::is_same_v<T, bool>                ? "bool"
                       : std::is_floating_point_v<T>            ? "real"
                                                                : "int";
    rows.append(py::make_tuple(option.pythonName, kind, option.saved));
  });
  return py::tuple(rows);
}

// The checkpoint of a minimize run; close() lets go of its lock at once,
// without waiting for the object to be collected.
class CheckpointFile {
 public:
  CheckpointFile(const std::string& path, double interval) : file(std::in_place, path, interval) {}

  std::unique_ptr<Run> resume(const Run& fresh) {
    const Run::Read read(fresh);
    std::optional<orvanta::Search> saved =
        open().resume(fresh.search, orvanta::detail::Naming::python);
    if (!saved) return nullptr;
    return std::make_unique<Run>(std::move(*saved));
  }
  void saveIfDue(const Run& run) {
    orvanta::detail::Checkpoint& checkpoint = open();
    const Run::Read read(run);
    py::gil_scoped_release release;
    checkpoint.saveIfDue(run.search);
  }
  void save(const Run& run) {
    orvanta::detail::Checkpoint& checkpoint = open();
    const Run::Read read(run);
    py::gil_scoped_release release;
    checkpoint.save(run.search);
  }
  void close() { file.reset(); }

 private:
  orvanta::detail::Checkpoint& open() {
    if (!file) throw std::logic_error("orvanta: the checkpoint is closed");
    return *file;
  }

  std::optional<orvanta::detail::Checkpoint> file;
};

// minimize's loop for Python: the engine's one drive loop, with Python's
// evaluation of each batch, its callback between generations and the
// checkpoint between batches. evaluate(points) takes a fresh array of the
// batch's points and returns their values (with constraints, a pair: the
// values and their constraint values, of shape (S, m)); afterGeneration() (or None) says
// whether to stop. A Python exception leaves the run with its batch asked.
py::tuple drive(Run& run, const py::function& evaluate, const py::object& afterGeneration,
                CheckpointFile* saves, double timeLimit, bool keepHistory) {
  const orvanta::detail::Deadline deadline(timeLimit);
  Run::Use use(run);
  const orvanta::Result r = orvanta::detail::driveSearch(
      run.search,
      [&](const orvanta::Batch& batch, std::vector<double>& values,
          std::vector<double>& constraints) {
        const py::object returned = evaluate(pointsOf(batch));
        const bool constrained = !constraints.empty();
        const auto told = (constrained ? returned[py::int_(0)] : returned).cast<Reals>();
        if (told.ndim() != 1 || static_cast<std::size_t>(told.size()) != values.size())
          throw std::invalid_argument("orvanta: the batch needs " + std::to_string(values.size()) +
                                      " values, got " + std::to_string(told.size()));
        std::copy(told.data(), told.data() + told.size(), values.begin());
        if (constrained) {
          const std::vector<double> g =
              constraintsOf(returned[py::int_(1)].cast<Reals>(), values.size(),
                            constraints.size() / values.size());
          std::copy(g.begin(), g.end(), constraints.begin());
        }
      },
      [&](orvanta::Search& search) {
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        orvanta::StopReason stop = orvanta::StopReason::running;
        if (!afterGeneration.is_none() && search.betweenGenerations() &&
            py::bool_(afterGeneration()))
          stop = orvanta::StopReason::observer;
        else if (deadline.passed())
          stop = orvanta::StopReason::timeLimit;
        if (saves && !search.done() && stop == orvanta::StopReason::running) saves->saveIfDue(run);
        return stop;
      },
      [&](bool ran) {
        if (saves && ran) saves->save(run);
      },
      keepHistory);
  py::list history;
  for (const orvanta::HistoryEntry& e : r.history)
    history.append(py::make_tuple(e.generation, e.evaluations, e.bestValue, e.sigma));
  return py::make_tuple(vectorOf(r.point), r.value, r.evaluations, r.generations,
                        orvanta::nameOf(r.stopReason), r.violation, history);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of orvanta: the engine's ask/tell run and its checkpoint file.";
  m.attr("__version__") = ORVANTA_VERSION;
  m.def(
      "defaults", [] { return options(orvanta::Options{}); },
      "The engine's default options, by their snake_case names.");
  m.def("option_table", &optionTable,
        "The engine's options: (name, kind, whether a saved state keeps it), in its order.");
  m.def(
      "strategies", [] { return namesOf(orvanta::strategies()); },
      "The engine's strategies by name, the default first.");
  m.def(
      "covariances", [] { return namesOf(orvanta::covariances); },
      "The shaped strategy's covariance models by name, the default first.");

  py::class_<Run>(m, "Search", "orvanta::Search: plans batches and accepts their values.")
      .def(py::init(&makeRun), py::arg("lower"), py::arg("upper"), py::kw_only(),
           py::arg("maximize"), py::arg("options"))
      .def("ask", &ask, "The batch to evaluate next, an array of shape (size, dimension).")
      .def("tell", &tell, py::arg("values"), py::arg("constraints") = py::none(),
           "The batch's values, in its order, and with constraint_count m their constraint "
           "values, an array of shape (S, m).")
      .def("inject", &inject, py::arg("points"), py::arg("values"),
           py::arg("constraints") = py::none(),
           "Known evaluations the run did not ask for: points (K, D), values (K,), and with "
           "constraint_count m their constraint values (K, m).")
      .def_property_readonly(
          "done", [](const Run& run) { return run.search.done(); }, "Whether the run has ended.")
      .def_property_readonly(
          "between_generations", [](const Run& run) { return run.search.betweenGenerations(); },
          "Whether the last tell ended a generation (or nothing was told).")
      .def("progress", &progress,
           "(generation, evaluations, best value, best point, what ended the last site).")
      .def("result", &result,
           "(best point, its value, evaluations, generations, why the run ended).")
      .def_property_readonly(
          "dimension", [](const Run& run) { return run.search.dimension(); },
          "Components of a point.")
      .def_property_readonly(
          "maximize", [](const Run& run) { return run.search.sense() == orvanta::Sense::maximize; },
          "Whether the told values are maximised.")
      .def(
          "options",
          [](const Run& run) {
            const Run::Read read(run);
            return options(run.search.options());
          },
          "The options that decide the run, by their snake_case names.")
      .def("saved", &saved, "The whole state of the run, as bytes.")
      .def_static("load", &load, py::arg("state"), "The run a saved state holds.");

  m.def("drive", &drive, py::arg("run"), py::arg("evaluate"), py::arg("after_generation"),
        py::arg("checkpoint"), py::arg("time_limit") = 0.0, py::arg("keep_history") = false,
        "Runs the engine's drive loop: (best point, its value, evaluations, generations, why it "
        "ended).");

  py::class_<CheckpointFile>(m, "Checkpoint", "The file that keeps a run across a crash.")
      .def(py::init<const std::string&, double>(), py::arg("path"), py::arg("interval"))
      .def("resume", &CheckpointFile::resume, py::arg("fresh"),
           "The saved run when the file exists, checked against the fresh one; else None.")
      .def("save_if_due", &CheckpointFile::saveIfDue, py::arg("run"))
      .def("save", &CheckpointFile::save, py::arg("run"))
      .def("close", &CheckpointFile::close, "Lets go of the file's lock.");
}
