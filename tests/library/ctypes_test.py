"""The C interface from Python's ctypes, with no binding tool: libzelk.so.1
loaded as it is, its structs declared here from zelk/zelk_c.h, and every
answer compared with the command line's bytes.

usage: python3 ctypes_test.py LIBZELK_SO ZELK_BINARY SOURCE_DIR
"""
import ctypes
import os
import subprocess
import sys
import tempfile

library_path, zelk, source = sys.argv[1:4]
lib = ctypes.CDLL(library_path)

ZELK_OK, ZELK_NOT_MIDI_FILE, ZELK_INPUT_ENDED, ZELK_UNDEFINED_EVENT = 0, 1, 2, 3
ZELK_SINK_STOPPED, ZELK_INVALID_ARGUMENT, ZELK_CATALOG_CANNOT_OPEN = 5, 8, 9


class Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("direct", ctypes.c_int), ("long_form", ctypes.c_int),
                ("mode_mask", ctypes.c_uint), ("verbose", ctypes.c_int), ("trace", ctypes.c_int),
                ("input_name", ctypes.c_char_p), ("output_name", ctypes.c_char_p), ("catalog", ctypes.c_void_p)]


class Result(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("status", ctypes.c_int), ("partial_score", ctypes.c_int),
                ("bytes_written", ctypes.c_uint64), ("diagnostic", ctypes.c_void_p)]


WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)
lib.zelk_status_string.restype = ctypes.c_char_p
lib.zelk_status_string.argtypes = [ctypes.c_int]
lib.zelk_version.restype = ctypes.c_char_p
lib.zelk_version_number.restype = ctypes.c_int
lib.zelk_catalog_load.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
lib.zelk_catalog_free.argtypes = [ctypes.c_void_p]
lib.zelk_options_init.argtypes = [ctypes.POINTER(Options)]
lib.zelk_result_init.argtypes = [ctypes.POINTER(Result)]
lib.zelk_result_free.argtypes = [ctypes.POINTER(Result)]
lib.zelk_format_diagnostic.restype = ctypes.c_size_t
lib.zelk_format_diagnostic.argtypes = [ctypes.POINTER(Result), ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                       ctypes.c_size_t]
lib.zelk_convert.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Options), WRITE, ctypes.c_void_p,
                             ctypes.POINTER(Result)]
lib.zelk_convert_to_buffer.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Options),
                                       ctypes.POINTER(ctypes.POINTER(ctypes.c_char)), ctypes.POINTER(ctypes.c_size_t),
                                       ctypes.POINTER(Result)]
lib.zelk_free.argtypes = [ctypes.c_void_p]

failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s: %r, expected %r" % (what, got, want))


def run_program(directory, data, switches):
    with open(os.path.join(directory, "in.mid"), "wb") as f:
        f.write(data)
    done = subprocess.run([zelk] + switches + ["in.mid", "-"], cwd=directory, capture_output=True, timeout=60,
                          env={"PATH": "/usr/bin:/bin"})
    return done.returncode, done.stdout, done.stderr


def diagnostic(result, catalog):
    size = lib.zelk_format_diagnostic(ctypes.byref(result), catalog, b"zelk", None, 0)
    text = ctypes.create_string_buffer(size + 1)
    check("the diagnostic's length", lib.zelk_format_diagnostic(ctypes.byref(result), catalog, b"zelk", text,
                                                                 size + 1), size)
    return text.raw[:size]


def convert_by_callback(data, options):
    pieces = []

    def write(user, data_pointer, count):
        pieces.append(ctypes.string_at(data_pointer, count))
        return 1
    result = Result()
    lib.zelk_result_init(ctypes.byref(result))
    status = lib.zelk_convert(data, len(data), ctypes.byref(options), WRITE(write), None, ctypes.byref(result))
    return status, b"".join(pieces), result


def convert_to_buffer(data, options):
    result = Result()
    lib.zelk_result_init(ctypes.byref(result))
    score = ctypes.POINTER(ctypes.c_char)()
    size = ctypes.c_size_t()
    status = lib.zelk_convert_to_buffer(data, len(data), ctypes.byref(options), ctypes.byref(score),
                                        ctypes.byref(size), ctypes.byref(result))
    text = ctypes.string_at(score, size.value)
    lib.zelk_free(score)
    return status, text, result


def song(events):
    track = b"MTrk" + len(events).to_bytes(4, "big") + events
    return b"MThd\0\0\0\6\0\1\0\1\1\340" + track


note = b"\0\x90\x3c\x64\x83\x60\x80\x3c\x40"
cases = [
    ("a song", song(note + b"\0\xff\x2f\0"), ZELK_OK),
    ("text", b"a letter, not a song\n", ZELK_NOT_MIDI_FILE),
    ("empty", b"", ZELK_NOT_MIDI_FILE),
    ("a cut file", song(note + b"\0\xff\x2f\0")[:-6], ZELK_INPUT_ENDED),
    ("an undefined status", song(note + b"\0\xf4\0\xff\x2f\0"), ZELK_UNDEFINED_EVENT),
]

check("zelk_version", "zelk " + lib.zelk_version().decode(),
      subprocess.run([zelk, "--version"], capture_output=True, text=True).stdout.splitlines()[0])
major, minor, patch = (int(n) for n in lib.zelk_version().decode().split("."))
check("zelk_version_number", lib.zelk_version_number(), major * 1000000 + minor * 1000 + patch)
check("zelk_status_string(1)", lib.zelk_status_string(ZELK_NOT_MIDI_FILE), b"not a Standard MIDI File")
check("zelk_status_string(999)", lib.zelk_status_string(999), b"unknown status")

catalog = ctypes.c_void_p()
check("loading the catalog", lib.zelk_catalog_load(os.path.join(source, "zelk.dat").encode(), ctypes.byref(catalog)),
      ZELK_OK)
missing = ctypes.c_void_p()
check("loading no catalog", lib.zelk_catalog_load(b"/nonexistent/zelk.dat", ctypes.byref(missing)),
      ZELK_CATALOG_CANNOT_OPEN)
check("the missing catalog's handle", missing.value, None)

with tempfile.TemporaryDirectory() as directory:
    for name, data, want in cases:
        for switches in ([], ["-D", "-W"], ["-$"]):
            what = "%s %s" % (name, switches)
            code, out, err = run_program(directory, data, switches)
            for convert in (convert_by_callback, convert_to_buffer):
                options = Options()
                lib.zelk_options_init(ctypes.byref(options))
                options.input_name = b"in.mid"
                options.catalog = catalog
                options.direct = int("-D" in switches)
                options.long_form = int("-W" in switches)
                options.trace = int("-$" in switches)
                status, score, result = convert(data, options)
                how = "%s through %s" % (what, convert.__name__)
                check(how + ": status", status, want)
                check(how + ": the result's status", result.status, want)
                check(how + ": exit status", 0 if status == ZELK_OK else 1, code)
                check(how + ": score", score, out)
                check(how + ": bytes written", result.bytes_written, len(out))
                check(how + ": diagnostic", diagnostic(result, catalog), err)
                # Without a catalog: the built-in texts, the same words.
                check(how + ": built-in diagnostic", diagnostic(result, None), err)
                lib.zelk_result_free(ctypes.byref(result))

    # A write function that stops the conversion, and a call without one.
    options = Options()
    lib.zelk_options_init(ctypes.byref(options))
    result = Result()
    lib.zelk_result_init(ctypes.byref(result))
    status = lib.zelk_convert(cases[0][1], len(cases[0][1]), ctypes.byref(options), WRITE(lambda u, b, n: 0), None,
                              ctypes.byref(result))
    check("a refusing write function", (status, result.bytes_written), (ZELK_SINK_STOPPED, 0))
    status = lib.zelk_convert(cases[0][1], len(cases[0][1]), None, WRITE(lambda u, b, n: 1), None,
                              ctypes.byref(result))
    check("no options", status, ZELK_INVALID_ARGUMENT)
    # An older caller's smaller struct: the library reads only what it knows
    # (here: the size and -D), the rest its defaults.
    options.size = ctypes.sizeof(ctypes.c_size_t) + ctypes.sizeof(ctypes.c_int)
    options.direct = 1
    options.trace = 1
    status, score, result = convert_to_buffer(cases[0][1], options)
    code, out, err = run_program(directory, cases[0][1], ["-D"])
    check("a smaller options struct", (status, score), (ZELK_OK, out))
    lib.zelk_result_free(ctypes.byref(result))

lib.zelk_catalog_free(catalog)
if failures:
    print("\n".join("FAIL: " + f for f in failures))
    sys.exit(1)
print("ctypes: %d cases, every answer the command line's" % len(cases))
