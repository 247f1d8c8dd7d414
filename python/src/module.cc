// zelk._zelk, the compiled part of the Python module, written against
// Python's stable ABI (the limited API of 3.8), so that one build loads in
// every CPython from 3.8 on. It takes and gives only bytes, ints, strings and
// tuples: the package's Python side (zelk/_api.py) turns the caller's
// buffers, file objects and names into bytes, checks the keywords, and makes
// the exceptions from the failures this part hands back as tuples.
//
//   _convert(data, flags, mode, limit, name) -> bytes | failure
//   _convert_file(first, second, flags, mode, limit) -> (written, failure | None)
//   _info(data) -> tuple | failure
//   _to_midi(score, name) -> bytes | (failure, line, column)
//   _many(items, jobs, flags, mode, limit, ordered) -> capsule
//   _many_next(capsule) -> (token, bytes | failure | what the item carried)
//   _many_close(capsule)
//   _read_size(text) -> int | None
//   _memory_failure(operation) -> failure
//   _text(key, arguments), _message(key, arguments) -> str: the catalog's texts
//
// A failure is (kind, message, key, arguments, score); flags are bit 0 -D,
// bit 1 -W, bit 2 -V, bit 3 -$; a limit of 0 is none.
//
// A conversion runs without the interpreter's lock: it reads only a bytes
// object (which cannot change, and is held while it is read) and writes only
// its own score.
#define PY_SSIZE_T_CLEAN
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x03080000
#endif
#include <Python.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "job/sizes.h"
#include "messages/message_format.h"
#include "outcome.h"
#include "song_facts.h"

namespace {

// A new reference, released when it goes out of scope.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* object) : object_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }
  PyObject* get() const { return object_; }
  PyObject* release() {
    PyObject* object = object_;
    object_ = nullptr;
    return object;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

PyObject* Text(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

PyObject* Bytes(std::string_view bytes) {
  return PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
}

bool ReadBytes(PyObject* object, std::span<const uint8_t>& bytes) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(object, &data, &size) != 0) return false;
  bytes = {reinterpret_cast<const uint8_t*>(data), static_cast<std::size_t>(size)};
  return true;
}

// The failure tuple of an outcome; when there is no memory even for that,
// a MemoryError is set and null returned (the Python side makes it an
// OutOfMemoryError).
PyObject* FailureTuple(Outcome& outcome) {
  // What a conversion without memory wrote is not kept: there may be no
  // memory for a copy of it.
  if (outcome.kind == Kind::kOutOfMemory) std::string().swap(outcome.score);
  try {
    const std::string message = FormatOutcome(outcome);
    Ref arguments(PyTuple_New(static_cast<Py_ssize_t>(outcome.diagnostic.arguments.size())));
    if (!arguments) return nullptr;
    for (std::size_t i = 0; i < outcome.diagnostic.arguments.size(); ++i) {
      PyObject* argument = Text(outcome.diagnostic.arguments[i]);
      if (argument == nullptr) return nullptr;
      PyTuple_SetItem(arguments.get(), static_cast<Py_ssize_t>(i), argument);
    }
    Ref text(Text(message)), key(Text(outcome.diagnostic.key)), score(Bytes(outcome.score));
    std::string().swap(outcome.score);
    if (!text || !key || !score) return nullptr;
    return Py_BuildValue("(iOOOOi)", static_cast<int>(outcome.kind), text.get(), key.get(), arguments.get(),
                         score.get(), outcome.error);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

// The score, or the failure tuple.
PyObject* ResultOf(Outcome& outcome) {
  if (outcome.kind != Kind::kOk) return FailureTuple(outcome);
  return Bytes(outcome.score);
}

Switches MakeSwitches(unsigned long flags, int mode, unsigned long long limit) {
  Switches switches;
  switches.options.direct = (flags & 1u) != 0;
  switches.options.longForm = (flags & 2u) != 0;
  switches.options.verbose = (flags & 4u) != 0;
  switches.options.trace = (flags & 8u) != 0;
  switches.options.modeMask = static_cast<uint8_t>(mode & 0xFF);
  switches.options.catalog = &ModuleCatalog();
  switches.maxScore = limit;
  return switches;
}

PyObject* ConvertCall(PyObject*, PyObject* args) {
  PyObject* data = nullptr;
  unsigned long flags = 0;
  int mode = 3;
  unsigned long long limit = 0;
  const char* name = nullptr;
  Py_ssize_t nameSize = 0;
  if (!PyArg_ParseTuple(args, "O!kiKy#", &PyBytes_Type, &data, &flags, &mode, &limit, &name, &nameSize))
    return nullptr;
  std::span<const uint8_t> input;
  if (!ReadBytes(data, input)) return nullptr;
  Outcome outcome;
  try {
    const Switches switches = MakeSwitches(flags, mode, limit);
    std::string inputName(name, static_cast<std::size_t>(nameSize));
    Py_BEGIN_ALLOW_THREADS;
    try {
      outcome = ConvertBytes(input, switches, std::move(inputName));
    } catch (const std::bad_alloc&) {
      outcome = OutOfMemory("convert");
    }
    Py_END_ALLOW_THREADS;
  } catch (const std::bad_alloc&) {
    outcome = OutOfMemory("convert");
  }
  return ResultOf(outcome);
}

PyObject* ConvertFileCall(PyObject*, PyObject* args) {
  const char* first = nullptr;
  Py_ssize_t firstSize = 0;
  const char* second = nullptr;
  Py_ssize_t secondSize = 0;
  unsigned long flags = 0;
  int mode = 3;
  unsigned long long limit = 0;
  if (!PyArg_ParseTuple(args, "y#z#kiK", &first, &firstSize, &second, &secondSize, &flags, &mode, &limit))
    return nullptr;
  Outcome outcome;
  std::string written;
  try {
    const Switches switches = MakeSwitches(flags, mode, limit);
    const std::string input(first, static_cast<std::size_t>(firstSize));
    std::optional<std::string> output;
    if (second != nullptr) output.emplace(second, static_cast<std::size_t>(secondSize));
    Py_BEGIN_ALLOW_THREADS;
    try {
      outcome = ConvertNamedFile(input, output, switches, written);
    } catch (const std::bad_alloc&) {
      outcome = OutOfMemory("convert_file");
    }
    Py_END_ALLOW_THREADS;
  } catch (const std::bad_alloc&) {
    outcome = OutOfMemory("convert_file");
  }
  Ref name(Bytes(written));
  if (!name) return nullptr;
  if (outcome.kind == Kind::kOk) return Py_BuildValue("(OO)", name.get(), Py_None);
  Ref failure(FailureTuple(outcome));
  if (!failure) return nullptr;
  return Py_BuildValue("(OO)", name.get(), failure.get());
}

PyObject* ToMidiCall(PyObject*, PyObject* args) {
  const char* score = nullptr;
  Py_ssize_t scoreSize = 0;
  const char* name = nullptr;
  Py_ssize_t nameSize = 0;
  if (!PyArg_ParseTuple(args, "y#y#", &score, &scoreSize, &name, &nameSize)) return nullptr;
  Outcome outcome;
  uint64_t line = 0, column = 0;
  try {
    std::string scoreName(name, static_cast<std::size_t>(nameSize));
    const std::string_view text(score, static_cast<std::size_t>(scoreSize));
    Py_BEGIN_ALLOW_THREADS;
    try {
      outcome = ScoreToMidi(text, std::move(scoreName), line, column);
    } catch (const std::bad_alloc&) {
      outcome = OutOfMemory("to_midi");
    }
    Py_END_ALLOW_THREADS;
  } catch (const std::bad_alloc&) {
    outcome = OutOfMemory("to_midi");
  }
  if (outcome.kind == Kind::kOk) return Bytes(outcome.score);
  Ref failure(FailureTuple(outcome));
  if (!failure) return nullptr;
  return Py_BuildValue("(OKK)", failure.get(), static_cast<unsigned long long>(line),
                       static_cast<unsigned long long>(column));
}

PyObject* InfoCall(PyObject*, PyObject* args) {
  PyObject* data = nullptr;
  if (!PyArg_ParseTuple(args, "O!", &PyBytes_Type, &data)) return nullptr;
  std::span<const uint8_t> input;
  if (!ReadBytes(data, input)) return nullptr;
  SongFacts facts;
  bool noMemory = false;
  Py_BEGIN_ALLOW_THREADS;
  try {
    facts = ReadSongFacts(input);
  } catch (const std::bad_alloc&) {
    noMemory = true;
  }
  Py_END_ALLOW_THREADS;
  if (noMemory) return PyErr_NoMemory();
  if (!facts.midi) {
    Outcome outcome;
    try {
      outcome = ConvertBytes({}, MakeSwitches(0, 3, 0), "-");
    } catch (const std::bad_alloc&) {
      return PyErr_NoMemory();
    }
    return FailureTuple(outcome);
  }
  Ref title(Bytes(facts.title)), copyright(Bytes(facts.copyright));
  if (!title || !copyright) return nullptr;
  return Py_BuildValue("(iiiiKdiOOi)", facts.format, facts.declaredTracks, facts.trackChunks, facts.division,
                       static_cast<unsigned long long>(facts.ticks), facts.seconds, facts.tempos, title.get(),
                       copyright.get(), facts.complete ? 1 : 0);
}

PyObject* ReadSizeCall(PyObject*, PyObject* args) {
  const char* text = nullptr;
  if (!PyArg_ParseTuple(args, "y", &text)) return nullptr;
  uint64_t bytes = 0;
  if (!ReadSize(text, bytes)) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(bytes);
}

PyObject* LoadCatalogCall(PyObject*, PyObject* args) {
  const char* path = nullptr;
  if (!PyArg_ParseTuple(args, "y", &path)) return nullptr;
  try {
    LoadModuleCatalog(path);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
  Py_RETURN_NONE;
}

PyObject* MemoryFailureCall(PyObject*, PyObject* args) {
  const char* operation = nullptr;
  if (!PyArg_ParseTuple(args, "s", &operation)) return nullptr;
  try {
    Outcome outcome = OutOfMemory(operation);
    return FailureTuple(outcome);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

// _text(key, arguments) and _message(key, arguments), bytes in: the
// catalog's text of `key` with its arguments, alone or as the command line
// prints the diagnostic ("zelk: " first).
PyObject* CatalogText(PyObject* args, bool whole) {
  const char* key = nullptr;
  PyObject* arguments = nullptr;
  if (!PyArg_ParseTuple(args, "yO!", &key, &PyTuple_Type, &arguments)) return nullptr;
  try {
    zelk::Diagnostic diagnostic;
    diagnostic.key = key;
    for (Py_ssize_t i = 0; i < PyTuple_Size(arguments); ++i) {
      std::span<const uint8_t> bytes;
      if (!ReadBytes(PyTuple_GetItem(arguments, i), bytes)) return nullptr;
      diagnostic.arguments.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    if (whole) return Text(zelk::FormatDiagnostic(diagnostic, ModuleCatalog(), "zelk"));
    std::vector<const char*> texts;
    for (const std::string& argument : diagnostic.arguments) texts.push_back(argument.c_str());
    return Text(zelk::detail::FormatMessage(ModuleCatalog().Text(key).c_str(), texts));
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

PyObject* TextCall(PyObject*, PyObject* args) { return CatalogText(args, false); }
PyObject* MessageCall(PyObject*, PyObject* args) { return CatalogText(args, true); }

PyObject* LibraryVersionCall(PyObject*, PyObject*) { return Text(zelk::Version()); }

// convert_many's threads. The items come from the package's own iterator,
// each (token, kind, payload, name): kind 0, payload the input's bytes;
// kind 1, payload a file's name, read by the thread that converts it;
// kind 2, payload the item's result as it stands (an item that failed before
// it got here). `name` (bytes, or None) names the input in a message. The
// items are taken only while a result is asked for, and never more than
// kWindowPerJob per thread ahead of the results not yet handed back: memory
// stays bounded by the window, whatever the number of items. Each result is
// (token, the score or the failure), in the order of the items or, when
// unordered, as they finish.
class Many {
 public:
  static constexpr std::size_t kWindowPerJob = 4;

  Many(PyObject* items, unsigned jobs, Switches switches, bool ordered)
      : items_(items), switches_(std::move(switches)), window_(kWindowPerJob * jobs), ordered_(ordered) {
    Py_INCREF(items);
    try {
      for (unsigned i = 0; i < jobs; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  Many(const Many&) = delete;
  Many& operator=(const Many&) = delete;
  ~Many() { Stop(); }

  bool busy = false;  // a call is under way (touched with the interpreter's lock)

  PyObject* Next() {
    if (!TopUp()) return nullptr;
    if (tasks_.empty()) {
      if (pending_) return RaisePending();
      PyErr_SetNone(PyExc_StopIteration);
      return nullptr;
    }
    Task* task = nullptr;
    for (;;) {
      PyThreadState* saved = PyEval_SaveThread();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto ready = [this] { return ordered_ ? tasks_.front()->done : !finished_.empty(); };
        if (ready_.wait_for(lock, std::chrono::milliseconds(100), ready)) {
          if (ordered_) {
            task = tasks_.front().get();
          } else {
            task = finished_.front();
            finished_.pop_front();
          }
        }
      }
      PyEval_RestoreThread(saved);
      if (task != nullptr) break;
      // Ctrl-C and other signals are seen while the caller waits.
      if (PyErr_CheckSignals() != 0) return nullptr;
    }
    std::unique_ptr<Task> taken = std::move(*task->place);
    tasks_.erase(task->place);
    PyObject* result = taken->carried ? taken->carried.release() : ResultOf(taken->outcome);
    if (result == nullptr && PyErr_ExceptionMatches(PyExc_MemoryError)) {
      // No memory for the score's bytes: the item's failure, in its place.
      PyErr_Clear();
      taken->outcome = OutOfMemory("convert_many");
      result = FailureTuple(taken->outcome);
    }
    if (result == nullptr) return nullptr;
    return Py_BuildValue("(ON)", taken->token.get(), result);
  }

  // Ends the threads: a conversion under way stops at its next piece of
  // score, the ones not begun are dropped. Called with the interpreter's
  // lock, which it lets go while it waits for them.
  void Stop() {
    stop_.store(true, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    if (!threads_.empty()) {
      PyThreadState* saved = PyEval_SaveThread();
      for (std::thread& t : threads_) t.join();
      PyEval_RestoreThread(saved);
      threads_.clear();
    }
    tasks_.clear();
    queue_.clear();
    finished_.clear();
    Ref items(items_);
    items_ = nullptr;
    exhausted_ = true;
  }

 private:
  struct Task {
    Ref token;
    Ref pin;  // the bytes object `bytes` lies in
    std::span<const uint8_t> bytes;
    std::optional<std::string> path;
    std::string name;
    Ref carried;  // the result as the item gave it
    Outcome outcome;
    bool done = false;  // guarded by mutex_
    std::list<std::unique_ptr<Task>>::iterator place;
  };

  PyObject* RaisePending() {
    PyErr_Restore(pending_->type.release(), pending_->value.release(), pending_->traceback.release());
    pending_.reset();
    return nullptr;
  }

  // Takes items until the window is full or the items end. What the items
  // raise is raised once the results before it are handed back (at once when
  // it is Ctrl-C or an exit).
  bool TopUp() {
    while (!exhausted_ && tasks_.size() < window_) {
      Ref item(PyIter_Next(items_));
      if (!item) {
        exhausted_ = true;
        if (PyErr_Occurred() == nullptr) return true;
        if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) || PyErr_ExceptionMatches(PyExc_SystemExit)) return false;
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        pending_.emplace(Raised{Ref(type), Ref(value), Ref(traceback)});
        return true;
      }
      auto task = std::make_unique<Task>();
      PyObject *token, *payload, *name;
      int kind = 0;
      if (!PyArg_ParseTuple(item.get(), "OiOO", &token, &kind, &payload, &name)) return false;
      Py_INCREF(token);
      task->token = Ref(token);
      if (name != Py_None) {
        std::span<const uint8_t> bytes;
        if (!ReadBytes(name, bytes)) return false;
        task->name.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      }
      const bool queued = kind != 2;
      if (kind == 0) {
        if (!ReadBytes(payload, task->bytes)) return false;
        Py_INCREF(payload);
        task->pin = Ref(payload);
        if (name == Py_None) task->name = "-";
      } else if (kind == 1) {
        std::span<const uint8_t> bytes;
        if (!ReadBytes(payload, bytes)) return false;
        task->path.emplace(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      } else {
        Py_INCREF(payload);
        task->carried = Ref(payload);
        task->done = true;
      }
      Task* raw = task.get();
      tasks_.push_back(std::move(task));
      raw->place = std::prev(tasks_.end());
      if (queued) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(raw);
      } else if (!ordered_) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.push_back(raw);
      }
      if (queued) work_.notify_one();
    }
    return true;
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
        outcome = task->path ? ConvertPath(*task->path, switches_, &stop_, task->name)
                             : ConvertBytes(task->bytes, switches_, task->name, &stop_);
      } catch (const std::bad_alloc&) {
        outcome = OutOfMemory("convert_many");
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        task->outcome = std::move(outcome);
        task->done = true;
        if (!ordered_) finished_.push_back(task);
      }
      ready_.notify_one();
    }
  }

  PyObject* items_;  // a reference of its own, until Stop
  const Switches switches_;
  const std::size_t window_;
  const bool ordered_;
  bool exhausted_ = false;
  struct Raised {
    Ref type, value, traceback;
  };
  std::optional<Raised> pending_;  // what the items raised, not yet raised
  // In the order of the items; touched with the interpreter's lock only.
  std::list<std::unique_ptr<Task>> tasks_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable work_, ready_;
  std::deque<Task*> queue_;     // tasks not begun
  std::deque<Task*> finished_;  // unordered: tasks done, not yet handed back
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

constexpr const char* kManyCapsule = "zelk._zelk.Many";

Many* ManyOf(PyObject* capsule) { return static_cast<Many*>(PyCapsule_GetPointer(capsule, kManyCapsule)); }

void DeleteMany(PyObject* capsule) { delete ManyOf(capsule); }

PyObject* ManyCall(PyObject*, PyObject* args) {
  PyObject* items = nullptr;
  unsigned int jobs = 1;
  unsigned long flags = 0;
  int mode = 3;
  unsigned long long limit = 0;
  int ordered = 1;
  if (!PyArg_ParseTuple(args, "OIkiKp", &items, &jobs, &flags, &mode, &limit, &ordered)) return nullptr;
  Many* many = nullptr;
  try {
    many = new Many(items, jobs, MakeSwitches(flags, mode, limit), ordered != 0);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::system_error& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
    return nullptr;
  }
  PyObject* capsule = PyCapsule_New(many, kManyCapsule, DeleteMany);
  if (capsule == nullptr) delete many;
  return capsule;
}

// The iterator of `capsule`, taken for one call: null (an exception set)
// when another thread's call is under way.
Many* Claim(PyObject* capsule) {
  Many* many = ManyOf(capsule);
  if (many == nullptr) return nullptr;
  if (many->busy) {
    PyErr_SetString(PyExc_RuntimeError, "convert_many's results are being taken by another thread");
    return nullptr;
  }
  many->busy = true;
  return many;
}

PyObject* ManyNextCall(PyObject*, PyObject* capsule) {
  Many* many = Claim(capsule);
  if (many == nullptr) return nullptr;
  PyObject* result = nullptr;
  try {
    result = many->Next();
  } catch (const std::bad_alloc&) {
    result = PyErr_NoMemory();
  }
  many->busy = false;
  return result;
}

PyObject* ManyCloseCall(PyObject*, PyObject* capsule) {
  Many* many = Claim(capsule);
  if (many == nullptr) return nullptr;
  many->Stop();
  many->busy = false;
  Py_RETURN_NONE;
}

PyMethodDef kMethods[] = {
    {"_convert", ConvertCall, METH_VARARGS, nullptr},
    {"_convert_file", ConvertFileCall, METH_VARARGS, nullptr},
    {"_info", InfoCall, METH_VARARGS, nullptr},
    {"_to_midi", ToMidiCall, METH_VARARGS, nullptr},
    {"_many", ManyCall, METH_VARARGS, nullptr},
    {"_many_next", ManyNextCall, METH_O, nullptr},
    {"_many_close", ManyCloseCall, METH_O, nullptr},
    {"_read_size", ReadSizeCall, METH_VARARGS, nullptr},
    {"_load_catalog", LoadCatalogCall, METH_VARARGS, nullptr},
    {"_memory_failure", MemoryFailureCall, METH_VARARGS, nullptr},
    {"_text", TextCall, METH_VARARGS, nullptr},
    {"_message", MessageCall, METH_VARARGS, nullptr},
    {"library_version", LibraryVersionCall, METH_NOARGS,
     "The version of the zelk library this module runs: the number zelk --version prints after the program's name."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_zelk", "The compiled part of zelk: see the zelk package.", -1, kMethods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__zelk() {
  PyObject* module = PyModule_Create(&kModule);
  if (module == nullptr) return nullptr;
  if (PyModule_AddStringConstant(module, "__version__", ZELK_VERSION) != 0 ||
      PyModule_AddIntConstant(module, "_window_per_job", static_cast<long>(Many::kWindowPerJob)) != 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
