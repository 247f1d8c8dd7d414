// zelk._zelk, the compiled part of the Python module: the score of a
// Standard MIDI File given as bytes or any buffer (convert), of a file named
// as the command line names it (convert_file), and of many inputs converted
// on threads of this module while Python goes on, the results handed back in
// input order (convert_many).
//
// A conversion runs without the interpreter's lock: it reads only memory that
// no Python code can change meanwhile (a bytes object, which cannot change,
// or a copy of any other buffer) and writes only its own score.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "outcome.h"

namespace py = pybind11;

namespace {

// The exception classes of zelk._errors, by kind, taken once at import (and
// kept for the life of the process).
struct ErrorClasses {
  py::handle byKind[kKindCount];
};
ErrorClasses errorClasses;

py::str Decode(std::string_view text) {
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// A file name as the system takes it: str, bytes or os.PathLike, as
// os.fsencode gives it.
std::string FsEncode(py::handle name) {
  PyObject* encoded = nullptr;
  if (PyUnicode_FSConverter(name.ptr(), &encoded) == 0) throw py::error_already_set();
  py::bytes bytes = py::reinterpret_steal<py::bytes>(encoded);
  return std::string(bytes);
}

bool IsName(py::handle item) { return PyUnicode_Check(item.ptr()) || PyObject_HasAttrString(item.ptr(), "__fspath__"); }

// The exception object of a failed outcome: its class by kind, with the
// command line's message, the catalog key, its arguments and the score
// written before the failure.
py::object Failure(Outcome& outcome) {
  const std::string message = FormatOutcome(outcome);
  py::tuple arguments(outcome.diagnostic.arguments.size());
  for (std::size_t i = 0; i < outcome.diagnostic.arguments.size(); ++i)
    arguments[i] = Decode(outcome.diagnostic.arguments[i]);
  py::bytes score(outcome.score);
  std::string().swap(outcome.score);
  py::handle type = errorClasses.byKind[static_cast<int>(outcome.kind)];
  return type(Decode(message), Decode(outcome.diagnostic.key), arguments, score);
}

[[noreturn]] void Raise(Outcome& outcome) {
  py::object error = Failure(outcome);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

Switches MakeSwitches(bool direct, bool longForm, int mode, bool verbose, bool trace,
                      std::optional<long long> maxScore) {
  if (mode < 0 || mode > 255) throw py::value_error("mode takes a number from 0 to 255 (bit 0: GM, bit 1: GS)");
  if (maxScore && *maxScore < 1) throw py::value_error("max_score takes a number of bytes, 1 or more, or None");
  Switches switches;
  switches.options.direct = direct;
  switches.options.longForm = longForm;
  switches.options.modeMask = static_cast<uint8_t>(mode);
  switches.options.verbose = verbose;
  switches.options.trace = trace;
  switches.options.catalog = &ModuleCatalog();
  switches.maxScore = maxScore ? static_cast<uint64_t>(*maxScore) : 0;
  return switches;
}

// The bytes of one input, held while it is converted: a bytes object as it
// is (it cannot change), any other buffer (bytearray, memoryview, array,
// a numpy array of uint8) copied, so that no other thread can change it
// under the conversion and a buffer that is not contiguous serves as well.
class InputBuffer {
 public:
  explicit InputBuffer(py::handle data) {
    if (PyBytes_Check(data.ptr())) {
      data_ = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(data.ptr()));
      size_ = static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()));
      return;
    }
    if (PyUnicode_Check(data.ptr()))
      throw py::type_error("a MIDI file's bytes are needed, not str (convert_file takes a file name)");
    Py_buffer view;
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_FULL_RO) != 0) throw py::error_already_set();
    if (view.itemsize != 1) {
      PyBuffer_Release(&view);
      throw py::type_error("a buffer of single bytes is needed (such as a numpy array of uint8)");
    }
    copy_.resize(static_cast<std::size_t>(view.len));
    const int copied = PyBuffer_ToContiguous(copy_.data(), &view, view.len, 'C');
    PyBuffer_Release(&view);
    if (copied != 0) throw py::error_already_set();
    data_ = copy_.data();
    size_ = copy_.size();
  }
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<uint8_t> copy_;
};

py::bytes Convert(py::handle data, bool direct, bool longForm, int mode, bool verbose, bool trace, py::handle name,
                  std::optional<long long> maxScore) {
  Switches switches = MakeSwitches(direct, longForm, mode, verbose, trace, maxScore);
  std::string inputName = name.is_none() ? std::string("-") : FsEncode(name);
  InputBuffer input(data);
  Outcome outcome;
  {
    py::gil_scoped_release release;
    outcome = ConvertBytes(input.Bytes(), switches, std::move(inputName));
  }
  if (outcome.kind != Kind::kOk) Raise(outcome);
  return py::bytes(outcome.score);
}

py::str ConvertFileToScore(py::handle path, py::handle output, bool direct, bool longForm, int mode, bool verbose,
                           bool trace, std::optional<long long> maxScore) {
  Switches switches = MakeSwitches(direct, longForm, mode, verbose, trace, maxScore);
  const std::string first = FsEncode(path);
  const std::optional<std::string> second = output.is_none() ? std::nullopt : std::optional(FsEncode(output));
  // The command line's "-" is a standard stream, which belongs to Python
  // here: a file of that name is "./-." (no extension).
  if (first == "-" || second == "-")
    throw py::value_error(
        "convert_file takes file names; \"-\" (a standard stream) is not one: use convert, or \"./-.\" for a file of "
        "that name");
  Outcome outcome;
  std::string written;
  {
    py::gil_scoped_release release;
    outcome = ConvertNamedFile(first, second, switches, written);
  }
  if (outcome.kind != Kind::kOk) Raise(outcome);
  return Decode(written);
}

unsigned DefaultJobs() {
  py::module_ os = py::module_::import("os");
  if (py::hasattr(os, "sched_getaffinity")) return static_cast<unsigned>(py::len(os.attr("sched_getaffinity")(0)));
  py::object count = os.attr("cpu_count")();
  return count.is_none() ? 1u : count.cast<unsigned>();
}

// convert_many's iterator. The items are taken from the caller's iterable
// only while a result is asked for, and never more than kWindowPerJob per
// thread ahead of the oldest result not yet handed back: memory stays bounded
// by the window, whatever the number of items. Each result is the score
// (bytes) or the failure (a zelk.Error, not raised), in the order of the
// items.
class ConvertMany {
 public:
  static constexpr std::size_t kWindowPerJob = 4;

  ConvertMany(py::iterator items, unsigned jobs, Switches switches)
      : items_(std::move(items)), switches_(std::move(switches)), window_(kWindowPerJob * jobs) {
    try {
      for (unsigned i = 0; i < jobs; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ConvertMany(const ConvertMany&) = delete;
  ConvertMany& operator=(const ConvertMany&) = delete;
  ~ConvertMany() { Stop(); }

  py::object Next() {
    TopUp();
    if (tasks_.empty()) throw py::stop_iteration();
    Task* head = tasks_.front().get();
    for (;;) {
      bool done = false;
      {
        py::gil_scoped_release release;
        std::unique_lock<std::mutex> lock(mutex_);
        done = ready_.wait_for(lock, std::chrono::milliseconds(100), [head] { return head->done; });
      }
      if (done) break;
      // Ctrl-C and other signals are seen while the caller waits.
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    std::unique_ptr<Task> task = std::move(tasks_.front());
    tasks_.pop_front();
    pins_.pop_front();
    if (task->outcome.kind != Kind::kOk) return Failure(task->outcome);
    return py::bytes(task->outcome.score);
  }

 private:
  struct Task {
    // Bytes: where they are (a pinned bytes object, or `copy`). A name: the
    // file, read by the thread that converts it.
    std::span<const uint8_t> bytes;
    std::vector<uint8_t> copy;
    std::optional<std::string> path;
    Outcome outcome;
    bool done = false;  // guarded by mutex_
  };

  // Takes items until the window is full or the items end. An item that is
  // neither bytes, a buffer nor a name raises TypeError here, as does
  // whatever the iterable itself raises; the items end there.
  void TopUp() {
    while (!exhausted_ && tasks_.size() < window_) {
      PyObject* next = PyIter_Next(items_.ptr());
      if (next == nullptr) {
        exhausted_ = true;
        if (PyErr_Occurred() != nullptr) throw py::error_already_set();
        return;
      }
      py::object item = py::reinterpret_steal<py::object>(next);
      auto task = std::make_unique<Task>();
      try {
        if (PyBytes_Check(item.ptr())) {
          task->bytes = {reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(item.ptr())),
                         static_cast<std::size_t>(PyBytes_GET_SIZE(item.ptr()))};
        } else if (IsName(item)) {
          task->path = FsEncode(item);
          item = py::none();
        } else {
          InputBuffer copy(item);
          task->copy.assign(copy.Bytes().begin(), copy.Bytes().end());
          task->bytes = task->copy;
          item = py::none();
        }
      } catch (...) {
        exhausted_ = true;
        throw;
      }
      Task* queued = task.get();
      tasks_.push_back(std::move(task));
      pins_.push_back(std::move(item));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(queued);
      }
      work_.notify_one();
    }
  }

  void Work() {
    for (;;) {
      Task* task = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        task = queue_.front();
        queue_.pop_front();
      }
      Outcome outcome;
      try {
        outcome = task->path ? ConvertPath(*task->path, switches_, &stop_)
                             : ConvertBytes(task->bytes, switches_, "-", &stop_);
      } catch (const std::bad_alloc&) {
        outcome = OutOfMemory("convert_many");
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        task->outcome = std::move(outcome);
        task->done = true;
      }
      ready_.notify_one();
    }
  }

  // Ends the threads: a conversion under way stops at its next piece of
  // score, the ones not begun are dropped.
  void Stop() {
    stop_.store(true, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    py::gil_scoped_release release;
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  py::iterator items_;
  const Switches switches_;
  const std::size_t window_;
  bool exhausted_ = false;
  // In the order of the items; touched with the interpreter's lock only.
  std::deque<std::unique_ptr<Task>> tasks_;
  std::deque<py::object> pins_;  // the bytes objects the tasks read
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable work_, ready_;
  std::deque<Task*> queue_;  // tasks not begun
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

std::unique_ptr<ConvertMany> MakeConvertMany(py::iterable items, std::optional<long long> jobs, bool direct,
                                             bool longForm, int mode, bool verbose, bool trace,
                                             std::optional<long long> maxScore) {
  if (jobs && (*jobs < 1 || *jobs > 1024)) throw py::value_error("jobs takes a number from 1 to 1024, or None");
  Switches switches = MakeSwitches(direct, longForm, mode, verbose, trace, maxScore);
  const unsigned threads = jobs ? static_cast<unsigned>(*jobs) : DefaultJobs();
  return std::make_unique<ConvertMany>(py::iter(items), threads, std::move(switches));
}

}  // namespace

PYBIND11_MODULE(_zelk, m) {
  m.doc() = "The compiled part of zelk: see the zelk package.";
  m.attr("__version__") = ZELK_VERSION;
  m.def(
      "library_version", [] { return std::string(zelk::Version()); },
      "The version of the zelk library this module is built with, as zelk --version prints it.");
  m.def("_load_catalog", [](const std::string& path) { LoadModuleCatalog(path); });

  py::module_ errors = py::module_::import("zelk._errors");
  for (int kind = 0; kind < kKindCount; ++kind) {
    py::object type = errors.attr(KindClassName(static_cast<Kind>(kind)));
    errorClasses.byKind[kind] = type.release();
  }

  m.def("convert", &Convert, py::arg("data"), py::kw_only(), py::arg("direct") = false, py::arg("long_form") = false,
        py::arg("mode") = 3, py::arg("verbose") = false, py::arg("trace") = false, py::arg("name") = py::none(),
        py::arg("max_score") = py::none(),
        "The score of the MIDI file `data` (bytes or any buffer of bytes), as bytes.");
  m.def("convert_file", &ConvertFileToScore, py::arg("path"), py::arg("output") = py::none(), py::kw_only(),
        py::arg("direct") = false, py::arg("long_form") = false, py::arg("mode") = 3, py::arg("verbose") = false,
        py::arg("trace") = false, py::arg("max_score") = py::none(),
        "Converts the file `path` into a score named as `zelk path [output]` names it; gives the score's name.");
  py::class_<ConvertMany>(m, "_ConvertMany")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &ConvertMany::Next);
  m.def("convert_many", &MakeConvertMany, py::arg("items"), py::kw_only(), py::arg("jobs") = py::none(),
        py::arg("direct") = false, py::arg("long_form") = false, py::arg("mode") = 3, py::arg("verbose") = false,
        py::arg("trace") = false, py::arg("max_score") = py::none(),
        "The scores of many inputs (bytes, buffers or file names) converted on `jobs` threads, in input order.");
}
