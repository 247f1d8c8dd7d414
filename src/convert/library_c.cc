// The C interface (zelk/zelk_c.h) over the C++ one: no exception leaves it,
// and the structs are read and written only up to the size their caller
// gave.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "messages/message_keys.h"
#include "zelk/zelk.h"
#include "zelk/zelk_c.h"

// Lets C callers run the converter and keep what it returns. A conversion checks its arguments,
// lays the caller's options over the defaults, runs the C++ conversion with the caller's write
// function as the sink, and copies the outcome into the caller's result struct. Converting to a
// buffer is that same path with a write function that appends to a growing heap block. Option and
// result structs must carry their size before they are passed in. Catalogs, diagnostics and scores
// handed out belong to the caller, each with its own freeing function.
struct zelk_catalog {
  zelk::Catalog catalog;
};

namespace zelk::detail {
namespace {

static_assert(static_cast<int>(zelk::Failure::kSinkError) == ZELK_SINK_ERROR, "the C codes are the failures' numbers");
static_assert(static_cast<int>(zelk::Failure::kBadScore) == ZELK_BAD_SCORE, "the C codes are the failures' numbers");

// Whether a struct of `size` bytes, as its caller knows it, holds the field
// that ends at `end`.
constexpr bool Holds(std::size_t size, std::size_t end) { return size >= end; }
// A caller whose struct ends before this offset has no place for the diagnostic pointer, so none
// is allocated for it or read from it.
constexpr std::size_t kDiagnosticEnd = offsetof(zelk_result, diagnostic) + sizeof(void*);
constexpr std::size_t kStatusEnd = offsetof(zelk_result, status) + sizeof(int);

// The sizes of the structs that a caller may have been built with: this
// header's, and each earlier layout's once the struct has grown. Any other
// size is a caller's mistake (a size that ends inside a field, garbage) and
// is refused, never read.
constexpr std::size_t kOptionsSizes[] = {sizeof(zelk_options)};
constexpr std::size_t kResultSizes[] = {sizeof(zelk_result)};

template <std::size_t N>
constexpr bool KnownSize(std::size_t size, const std::size_t (&sizes)[N]) {
  for (std::size_t known : sizes) {
    if (size == known) return true;
  }
  return false;
}

// The caller's options, those it knows over the defaults; false for options
// the library cannot take (a size it does not know, a mode mask beyond -M's
// eight bits).
bool ReadOptions(const zelk_options* given, zelk::Options& options) {
  if (given == nullptr || !KnownSize(given->size, kOptionsSizes)) return false;
  zelk_options known;
  zelk_options_init(&known);
  std::memcpy(&known, given, given->size);
  if (known.mode_mask > 0xFF) return false;
  options.direct = known.direct != 0;
  options.longForm = known.long_form != 0;
  options.modeMask = static_cast<uint8_t>(known.mode_mask);
  options.verbose = known.verbose != 0;
  options.trace = known.trace != 0;
  options.inputName = known.input_name != nullptr ? known.input_name : "-";
  options.outputName = known.output_name != nullptr ? known.output_name : "-";
  options.catalog = known.catalog != nullptr ? &known.catalog->catalog : nullptr;
  return true;
}

bool ResultKnown(const zelk_result* result) { return result != nullptr && KnownSize(result->size, kResultSizes); }

// What a result's `diagnostic` points to: the diagnostic, and where a bad
// score stops being one.
struct ResultDiagnostic {
  zelk::Diagnostic diagnostic;
  uint64_t line = 0;
  uint64_t column = 0;
};

// The result's fields, as far as the caller knows them; a bad score's line
// and column with them.
int WriteResult(const zelk::Result& from, zelk_result* to, uint64_t line = 0, uint64_t column = 0) {
  zelk_result full{};
  full.size = to->size;
  full.status = static_cast<int>(from.failure);
  full.partial_score = from.partialScore ? 1 : 0;
  full.bytes_written = from.bytesWritten;
  full.diagnostic = nullptr;
  if (!from.diagnostic.key.empty() && Holds(to->size, kDiagnosticEnd)) {
    full.diagnostic = new (std::nothrow) ResultDiagnostic{from.diagnostic, line, column};
  }
  std::memcpy(to, &full, to->size < sizeof full ? to->size : sizeof full);
  return full.status;
}

// The diagnostic of memory that ran out in `operation`, as a conversion
// gives it ("zelk: out of memory in zelk_convert()"); null when even that
// finds no memory.
void* MemoryDiagnostic(const char* operation) {
#if defined(__cpp_exceptions)
  try {
    return new ResultDiagnostic{{Key("MSG_ZELK_C_ERR_MEMORY"), {operation}}};
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
#else
  return new ResultDiagnostic{{Key("MSG_ZELK_C_ERR_MEMORY"), {operation}}};
#endif
}

// A result that says `status` and nothing else (no bytes written), with the
// memory diagnostic for ZELK_OUT_OF_MEMORY.
int FailEarly(zelk_result* result, int status, const char* operation = "zelk_convert()") {
  if (ResultKnown(result)) {
    zelk_result full{};
    full.size = result->size;
    full.status = status;
    if (status == ZELK_OUT_OF_MEMORY && Holds(result->size, kDiagnosticEnd)) full.diagnostic = MemoryDiagnostic(operation);
    std::memcpy(result, &full, result->size < sizeof full ? result->size : sizeof full);
  }
  return status;
}

// `work()`, or `outOfMemory` when it runs out of memory: no exception leaves
// the C interface. (Without exceptions, as in the WebAssembly build, running
// out of memory ends the process anyway.)
template <typename Value, typename Work>
Value Guarded(Value outOfMemory, Work work) {
#if defined(__cpp_exceptions)
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  }
#else
  static_cast<void>(outOfMemory);
  return work();
#endif
}

// Owns nothing by itself: the block passes to the caller at the end. Once data is set, capacity
// stays above size, which keeps a byte for the terminator.
struct Buffer {
  char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

}  // namespace
}  // namespace zelk::detail

using namespace zelk::detail;

extern "C" {

const char* zelk_status_string(int status) {
  switch (status) {
    case ZELK_OK: return "the whole score was written";
    case ZELK_NOT_MIDI_FILE: return "not a Standard MIDI File";
    case ZELK_INPUT_ENDED: return "unexpected end of file";
    case ZELK_UNDEFINED_EVENT: return "undefined event";
    case ZELK_OUT_OF_MEMORY: return "out of memory";
    case ZELK_SINK_STOPPED: return "stopped by the write function";
    case ZELK_WRITE_ERROR: return "cannot write the score";
    case ZELK_SINK_ERROR: return "the write function failed";
    case ZELK_INVALID_ARGUMENT: return "invalid argument";
    case ZELK_CATALOG_CANNOT_OPEN: return "cannot open the catalog";
    case ZELK_CATALOG_NOT_A_FILE: return "the catalog is not a regular file";
    case ZELK_BAD_SCORE: return "not a score";
    default: return "unknown status";
  }
}

const char* zelk_version(void) { return zelk::Version(); }

int zelk_version_number(void) { return ZELK_VERSION_NUMBER; }

int zelk_catalog_load(const char* path, zelk_catalog** catalog) {
  if (catalog == nullptr) return ZELK_INVALID_ARGUMENT;
  *catalog = nullptr;
  if (path == nullptr) return ZELK_INVALID_ARGUMENT;
  return Guarded(static_cast<int>(ZELK_OUT_OF_MEMORY), [&] {
    zelk::Catalog loaded = zelk::Catalog::Load(path);
    switch (loaded.status()) {
      case zelk::Catalog::LoadStatus::kLoaded: break;
      case zelk::Catalog::LoadStatus::kNotAFile: return static_cast<int>(ZELK_CATALOG_NOT_A_FILE);
      default:
        // The system's reason, as fopen leaves it.
        errno = loaded.error();
        return static_cast<int>(ZELK_CATALOG_CANNOT_OPEN);
    }
    *catalog = new zelk_catalog{std::move(loaded)};
    return static_cast<int>(ZELK_OK);
  });
}

void zelk_catalog_free(zelk_catalog* catalog) { delete catalog; }

void zelk_options_init(zelk_options* options) {
  if (options == nullptr) return;
  *options = zelk_options{};
  options->size = sizeof *options;
  // Both low bits set: the score header then includes SMF_GM.SMI as well as ROL_GS.SMI.
  options->mode_mask = 3;
  options->input_name = "-";
  options->output_name = "-";
}

void zelk_result_init(zelk_result* result) {
  if (result == nullptr) return;
  *result = zelk_result{};
  result->size = sizeof *result;
}

void zelk_result_free(zelk_result* result) {
  if (!ResultKnown(result) || !Holds(result->size, kDiagnosticEnd)) return;
  delete static_cast<ResultDiagnostic*>(result->diagnostic);
  result->diagnostic = nullptr;
}

size_t zelk_format_diagnostic(const zelk_result* result, const zelk_catalog* catalog, const char* program_name,
                              char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (!ResultKnown(result) || !Holds(result->size, kDiagnosticEnd) || result->diagnostic == nullptr) {
    return 0;
  }
  return Guarded(std::size_t{0}, [&] {
    const auto& diagnostic = static_cast<const ResultDiagnostic*>(result->diagnostic)->diagnostic;
    const char* name = program_name != nullptr ? program_name : "zelk";
    const std::string text = catalog != nullptr ? zelk::FormatDiagnostic(diagnostic, catalog->catalog, name)
                                                : zelk::FormatDiagnostic(diagnostic, name);
    if (buffer != nullptr && size > 0) {
      const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
      std::memcpy(buffer, text.data(), n);
      buffer[n] = '\0';
    }
    return text.size();
  });
}

int zelk_convert(const uint8_t* input, size_t input_size, const zelk_options* options, zelk_write_fn write, void* user,
                 zelk_result* result) {
  if (!ResultKnown(result)) return ZELK_INVALID_ARGUMENT;
  zelk::Options known;
  // A null input is accepted with size 0; the conversion then ends as not a MIDI file.
  if (write == nullptr || (input == nullptr && input_size != 0)) return FailEarly(result, ZELK_INVALID_ARGUMENT);
  // -1 is no status code: it marks an exception that left the result unfilled, unlike an
  // out-of-memory status the conversion itself reported.
  const int status = Guarded(-1, [&] {
    if (!ReadOptions(options, known)) return FailEarly(result, ZELK_INVALID_ARGUMENT);
    const zelk::Result converted =
        zelk::Convert(std::span<const uint8_t>(input, input_size), known,
                      [write, user](std::string_view bytes) { return write(user, bytes.data(), bytes.size()) != 0; });
    return WriteResult(converted, result);
  });
  return status >= 0 ? status : FailEarly(result, ZELK_OUT_OF_MEMORY);
}

}  // extern "C"

namespace zelk::detail {
namespace {

// What `run` (given a write function and its user) writes, into a buffer
// the library allocates, NUL-terminated; `operation` names the call in a
// diagnostic of memory that ran out.
template <typename Run>
int ToBuffer(char** score, size_t* score_size, zelk_result* result, const char* operation, Run run) {
  if (score == nullptr || score_size == nullptr) return FailEarly(result, ZELK_INVALID_ARGUMENT);
  *score = nullptr;
  *score_size = 0;
  Buffer buffer;
  // The buffer grows by doubling; a conversion that cannot grow it ends as
  // out of memory, with what it holds so far.
  bool outOfMemory = false;
  const auto append = [](void* target, const char* bytes, size_t count) -> int {
    auto& b = *static_cast<std::pair<Buffer*, bool*>*>(target);
    Buffer& into = *b.first;
    if (into.capacity - into.size <= count) {
      std::size_t capacity = into.capacity == 0 ? 4096 : into.capacity;
      while (capacity - into.size <= count) {
        if (capacity > SIZE_MAX / 2) {
          *b.second = true;
          return 0;
        }
        capacity *= 2;
      }
      char* larger = static_cast<char*>(std::realloc(into.data, capacity));
      if (larger == nullptr) {
        *b.second = true;
        return 0;
      }
      into.data = larger;
      into.capacity = capacity;
    }
    std::memcpy(into.data + into.size, bytes, count);
    into.size += count;
    return 1;
  };
  std::pair<Buffer*, bool*> target{&buffer, &outOfMemory};
  int status = run(+append, &target);
  if (status == ZELK_INVALID_ARGUMENT) {
    // Nothing was converted: no buffer.
    std::free(buffer.data);
    return status;
  }
  if (buffer.data == nullptr) {
    buffer.data = static_cast<char*>(std::malloc(1));
    if (buffer.data == nullptr) outOfMemory = true;
  }
  if (outOfMemory && (status == ZELK_SINK_STOPPED || status == ZELK_OK)) {
    // The score's buffer could not grow (or be begun): out of memory, said
    // as a conversion says it. (The result holds no diagnostic yet: neither
    // of those endings gives one.)
    status = ZELK_OUT_OF_MEMORY;
    if (ResultKnown(result) && Holds(result->size, kStatusEnd)) result->status = status;
    if (ResultKnown(result) && Holds(result->size, kDiagnosticEnd)) {
      result->diagnostic = MemoryDiagnostic(operation);
    }
  }
  if (buffer.data != nullptr) buffer.data[buffer.size] = '\0';
  *score = buffer.data;
  *score_size = buffer.data != nullptr ? buffer.size : 0;
  return status;
}

}  // namespace
}  // namespace zelk::detail

extern "C" {

int zelk_convert_to_buffer(const uint8_t* input, size_t input_size, const zelk_options* options, char** score,
                           size_t* score_size, zelk_result* result) {
  return ToBuffer(score, score_size, result, "zelk_convert_to_buffer()", [&](zelk_write_fn write, void* user) {
    return zelk_convert(input, input_size, options, write, user, result);
  });
}

int zelk_to_midi(const char* score, size_t score_size, const zelk_options* options, zelk_write_fn write, void* user,
                 zelk_result* result) {
  if (!ResultKnown(result)) return ZELK_INVALID_ARGUMENT;
  zelk::Options known;
  if (write == nullptr || (score == nullptr && score_size != 0)) return FailEarly(result, ZELK_INVALID_ARGUMENT);
  const int status = Guarded(-1, [&] {
    if (!ReadOptions(options, known)) return FailEarly(result, ZELK_INVALID_ARGUMENT);
    const zelk::ScoreResult compiled =
        zelk::ToMidi(std::string_view(score_size == 0 ? "" : score, score_size), known,
                     [write, user](std::string_view bytes) { return write(user, bytes.data(), bytes.size()) != 0; });
    return WriteResult(compiled, result, compiled.line, compiled.column);
  });
  return status >= 0 ? status : FailEarly(result, ZELK_OUT_OF_MEMORY, "zelk_to_midi()");
}

int zelk_to_midi_to_buffer(const char* score, size_t score_size, const zelk_options* options, uint8_t** midi,
                           size_t* midi_size, zelk_result* result) {
  if (midi == nullptr) return FailEarly(result, ZELK_INVALID_ARGUMENT);
  *midi = nullptr;
  char* bytes = nullptr;
  const int status =
      ToBuffer(&bytes, midi_size, result, "zelk_to_midi_to_buffer()", [&](zelk_write_fn write, void* user) {
        return zelk_to_midi(score, score_size, options, write, user, result);
      });
  *midi = reinterpret_cast<uint8_t*>(bytes);
  return status;
}

int zelk_result_position(const zelk_result* result, uint64_t* line, uint64_t* column) {
  uint64_t l = 0, c = 0;
  if (ResultKnown(result) && Holds(result->size, kDiagnosticEnd) && result->diagnostic != nullptr) {
    const auto* known = static_cast<const ResultDiagnostic*>(result->diagnostic);
    l = known->line;
    c = known->column;
  }
  if (line != nullptr) *line = l;
  if (column != nullptr) *column = c;
  return l != 0 ? 1 : 0;
}

int zelk_has_midi_header(const uint8_t* input, size_t input_size) {
  if (input == nullptr) return 0;
  return zelk::HasMidiHeader(std::span<const uint8_t>(input, input_size)) ? 1 : 0;
}

// Scores come from malloc or realloc, so they must be released here and not with delete.
void zelk_free(void* pointer) { std::free(pointer); }

}  // extern "C"
