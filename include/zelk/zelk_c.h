/* zelk from C (C99 and later) and from any language that can call C, such
 * as Python's ctypes: Standard MIDI File bytes in, the MML score out, as
 * the command line writes it. The C++ interface is zelk/zelk.h; a whole
 * program in C is the example of the package libzelk-dev
 * (/usr/share/doc/libzelk-dev/examples/convert.c) and of zelk(3).
 *
 * No call ends the process, reads the environment or writes to standard
 * error; any number of conversions may run at once in threads, sharing a
 * catalog. The structs begin with their size, so that later versions can
 * add fields at their end: a caller sets `size` to the sizeof it was built
 * with (zelk_options_init and zelk_result_init do), and the library takes
 * only the sizes of the structs it was ever released with (this header's,
 * and the earlier layouts'), reading and writing no field beyond them. */
#ifndef ZELK_ZELK_C_H
#define ZELK_ZELK_C_H

#include <stddef.h>
#include <stdint.h>

#include <zelk/zelk_version.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. Stable: a code keeps its number, new ones are only added.
 * 0 to 7 are the ends of a conversion (zelk::Failure has the same numbers);
 * zelk_status_string gives each one's text. */
enum {
  ZELK_OK = 0,               /* the whole score was written */
  ZELK_NOT_MIDI_FILE = 1,    /* no header chunk ("MThd"): a text, an empty input; nothing written */
  ZELK_INPUT_ENDED = 2,      /* the input ended where the file needs another byte: a file cut short */
  ZELK_UNDEFINED_EVENT = 3,  /* a status byte that begins no event of a track */
  ZELK_OUT_OF_MEMORY = 4,    /* memory ran out */
  ZELK_SINK_STOPPED = 5,     /* the write function returned 0 */
  ZELK_WRITE_ERROR = 6,      /* reserved for a stream that failed to take the score (the C++ FILE* sink) */
  ZELK_SINK_ERROR = 7,       /* reserved for a sink that failed by itself (a C++ exception) */
  ZELK_INVALID_ARGUMENT = 8, /* a null pointer where one is needed, a struct size the library does not know,
                              * a mode_mask above 255 */
  ZELK_CATALOG_CANNOT_OPEN = 9,  /* zelk_catalog_load: the file could not be opened (missing, no access) */
  ZELK_CATALOG_NOT_A_FILE = 10,  /* zelk_catalog_load: a directory, a device, a named pipe */
  ZELK_BAD_SCORE = 11            /* zelk_to_midi: the score is not one; the result's line and column say where */
};

/* The text of a status code, such as "not a Standard MIDI File"; never
 * null ("unknown status" for a code this version does not know). */
ZELK_API const char* zelk_status_string(int status);

/* The version of the library run: "1.1.0", and as ZELK_VERSION_NUMBER
 * gives it (1001000). */
ZELK_API const char* zelk_version(void);
ZELK_API int zelk_version_number(void);

/* A loaded message catalog (zelk.dat), read-only: one may serve any number
 * of conversions in any threads. */
typedef struct zelk_catalog zelk_catalog;

/* Loads the catalog file at `path` (a UTF-8 name). ZELK_OK and *catalog set;
 * otherwise *catalog is null and the code says why (ZELK_INVALID_ARGUMENT
 * for a null name or a null `catalog`, ZELK_CATALOG_CANNOT_OPEN with errno
 * set to the system's reason, ENOENT or EACCES say, ZELK_CATALOG_NOT_A_FILE,
 * ZELK_OUT_OF_MEMORY). At most the first 1 MiB of a
 * file and 256 messages are read; a message is cut at 1023 characters. */
ZELK_API int zelk_catalog_load(const char* path, zelk_catalog** catalog);
/* Frees a catalog (null: nothing). No conversion may be using it. */
ZELK_API void zelk_catalog_free(zelk_catalog* catalog);

/* The switches of one conversion, as the command line's -D, -W, -M, -V and
 * -$ set them. Set the defaults with zelk_options_init. */
typedef struct zelk_options {
  size_t size;                 /* sizeof(zelk_options) as the caller knows it */
  int direct;                  /* -D: direct numeric and raw output forms (0 or 1) */
  int long_form;               /* -W: long command forms instead of short MML commands */
  unsigned mode_mask;          /* -M: bit 0 General MIDI handling, bit 1 GS handling (default 3); 0 to 255 */
  int verbose;                 /* -V: controller echo comments */
  int trace;                   /* -$: byte, delta-time and note trace in the score */
  const char* input_name;      /* the input's name in diagnostics (default "-") */
  const char* output_name;     /* the score's name in diagnostics (default "-") */
  const zelk_catalog* catalog; /* the texts that diagnostics quote; null: the built-in English ones */
} zelk_options;

/* Sets `size` and every default. */
ZELK_API void zelk_options_init(zelk_options* options);

/* How a conversion ended, filled in by zelk_convert. Set it up with
 * zelk_result_init (or set `size` yourself); free what it holds with
 * zelk_result_free, also before converting into it again. */
typedef struct zelk_result {
  size_t size;            /* sizeof(zelk_result) as the caller knows it */
  int status;             /* ZELK_OK or what ended the conversion (1 to 7) */
  int partial_score;      /* 1: the score ended early, but some of it was written */
  uint64_t bytes_written; /* bytes the write function took, in every ending */
  void* diagnostic;       /* the library's: the diagnostic's key and arguments, for zelk_format_diagnostic */
} zelk_result;

/* Sets `size`, and an empty result. */
ZELK_API void zelk_result_init(zelk_result* result);

/* Frees what a result holds (and sets it back to no diagnostic); safe on a
 * result with nothing in it. */
ZELK_API void zelk_result_free(zelk_result* result);

/* The diagnostic the command line prints for `result`, program name first
 * ("zelk: song.mid: unexpected end of file\n"), from `catalog` by its rules
 * (a key it lacks: "Message undefined (<key>) \n"), or from the built-in
 * English texts when `catalog` is null. Written into `buffer` as snprintf
 * does: at most size - 1 bytes and a terminating NUL (nothing when size is
 * 0). Gives the whole text's length, 0 for a result without a diagnostic. */
ZELK_API size_t zelk_format_diagnostic(const zelk_result* result, const zelk_catalog* catalog,
                                       const char* program_name, char* buffer, size_t size);

/* Receives the score piece by piece, in order (each piece up to 256 KiB):
 * returns 1 when it took the piece, 0 to stop the conversion there
 * (ZELK_SINK_STOPPED; the piece is not counted). */
typedef int (*zelk_write_fn)(void* user, const char* bytes, size_t count);

/* 1 when `input` (`input_size` bytes) holds the header chunk's tag "MThd"
 * that every Standard MIDI File begins with (bytes before it are passed
 * over, as in a RIFF "RMID" file), else 0. zelk_convert gives
 * ZELK_NOT_MIDI_FILE exactly when this is 0, before writing anything; a
 * program can ask first, before it opens the score's file. */
ZELK_API int zelk_has_midi_header(const uint8_t* input, size_t input_size);

/* One conversion of the Standard MIDI File `input` (`input_size` bytes; null
 * with 0 is an empty input), the score handed to `write` with `user`.
 * Gives the result's status (ZELK_INVALID_ARGUMENT, with nothing converted
 * and no diagnostic, for a null `options`, `write` or `result`, a `size` the
 * library does not know, or a mode_mask above 255; a result of an unknown
 * size is not written). Every failure of the conversion itself but
 * ZELK_SINK_STOPPED and ZELK_SINK_ERROR, the write function's own, leaves
 * a diagnostic in the result, running out of memory too. The names in
 * `options` may be null: then "-". */
ZELK_API int zelk_convert(const uint8_t* input, size_t input_size, const zelk_options* options, zelk_write_fn write,
                          void* user, zelk_result* result);

/* The same into a buffer the library allocates: *score (NUL-terminated, not
 * counted in *score_size) holds what was written, also when the conversion
 * ended early; free it with zelk_free. On ZELK_INVALID_ARGUMENT there is no
 * buffer: *score is null and *score_size 0 (where they are not null). A
 * buffer that cannot grow ends the conversion as ZELK_OUT_OF_MEMORY, with
 * its diagnostic ("out of memory in zelk_convert_to_buffer()") and what the
 * buffer holds; *score is null only when not even an empty one could be
 * had. */
ZELK_API int zelk_convert_to_buffer(const uint8_t* input, size_t input_size, const zelk_options* options,
                                    char** score, size_t* score_size, zelk_result* result);

/* The way back: the score `score` (`score_size` bytes), as zelk_convert
 * writes it or as a hand edits it, compiled into a Standard MIDI File, which
 * is handed to `write` only when the whole score compiled. A score that is
 * not one gives ZELK_BAD_SCORE, with the line and column in `result`
 * (zelk_result_position) and the diagnostic "zelk: song.zlk:1204:9: a
 * velocity from 0 to 127 was expected" (the name from options->input_name);
 * of `options` only the names are read.
 *
 *   uint8_t* midi = NULL;
 *   size_t midi_size = 0;
 *   int status = zelk_to_midi_to_buffer(score, score_size, &options, &midi, &midi_size, &result);
 *   ...
 *   zelk_free(midi); */
ZELK_API int zelk_to_midi(const char* score, size_t score_size, const zelk_options* options, zelk_write_fn write,
                          void* user, zelk_result* result);
ZELK_API int zelk_to_midi_to_buffer(const char* score, size_t score_size, const zelk_options* options, uint8_t** midi,
                                    size_t* midi_size, zelk_result* result);

/* Where zelk_to_midi found the score not to be one: 1, with *line and
 * *column (both from 1; the column in bytes), for a ZELK_BAD_SCORE result;
 * 0, and both 0, for any other. Either pointer may be null. */
ZELK_API int zelk_result_position(const zelk_result* result, uint64_t* line, uint64_t* column);

/* Frees a buffer the library allocated (null: nothing). */
ZELK_API void zelk_free(void* pointer);

#ifdef __cplusplus
}
#endif

#endif
