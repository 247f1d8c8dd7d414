"""The C interface from Python's ctypes, with no binding tool: libzelk.so.1
loaded as it is, its structs declared here from zelk/zelk_c.h, and every
answer compared with the command line's bytes.

usage: python3 ctypes_test.py LIBZELK_SO ZELK_BINARY SOURCE_DIR
"""
import ctypes
import errno
import os
import subprocess
import sys
import tempfile

library_path, zelk, source = sys.argv[1:4]
lib = ctypes.CDLL(library_path, use_errno=True)

ZELK_OK, ZELK_NOT_MIDI_FILE, ZELK_INPUT_ENDED, ZELK_UNDEFINED_EVENT, ZELK_OUT_OF_MEMORY = 0, 1, 2, 3, 4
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
lib.zelk_has_midi_header.restype = ctypes.c_int
lib.zelk_has_midi_header.argtypes = [ctypes.c_char_p, ctypes.c_size_t]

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
    text = ctypes.string_at(score, size.value) if score else None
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
    # Only the sizes of the structs the library was released with are taken:
    # any other is refused, not read (here: sizes that end inside a field, a
    # pointer cut in half), and so is a mode mask -M cannot give. Nothing is
    # converted, no diagnostic is made, and the buffer call gives no buffer.
    pointer = ctypes.sizeof(ctypes.c_void_p)
    refused = [("options.size", "size", Options.input_name.offset + pointer // 2),
               ("options.size", "size", ctypes.sizeof(ctypes.c_size_t) + ctypes.sizeof(ctypes.c_int)),
               ("options.size", "size", ctypes.sizeof(Options) + 8),
               ("options.size", "size", 0),
               ("options.mode_mask", "mode_mask", 256),
               ("options.mode_mask", "mode_mask", 0xFFFFFFFF)]
    for what, field, value in refused:
        options = Options()
        lib.zelk_options_init(ctypes.byref(options))
        setattr(options, field, value)
        for convert in (convert_by_callback, convert_to_buffer):
            status, score, result = convert(cases[0][1], options)
            how = "%s %d through %s" % (what, value, convert.__name__)
            check(how, (status, result.status, result.bytes_written, result.diagnostic), (ZELK_INVALID_ARGUMENT,) * 2 +
                  (0, None))
            check(how + ": the score", score, None if convert is convert_to_buffer else b"")
    # -M's whole range is taken.
    options = Options()
    lib.zelk_options_init(ctypes.byref(options))
    options.mode_mask = 255
    status, score, result = convert_to_buffer(cases[0][1], options)
    check("mode_mask 255", status, ZELK_OK)
    lib.zelk_result_free(ctypes.byref(result))
    # A result of a size the library does not know is refused untouched.
    lib.zelk_options_init(ctypes.byref(options))
    for size in (4, ctypes.sizeof(Result) - 4, ctypes.sizeof(Result) + 8):
        result = Result()
        lib.zelk_result_init(ctypes.byref(result))
        result.size = size
        result.status = 77
        status = lib.zelk_convert(cases[0][1], len(cases[0][1]), ctypes.byref(options), WRITE(lambda u, b, n: 1), None,
                                  ctypes.byref(result))
        check("a result of size %d" % size, (status, result.status), (ZELK_INVALID_ARGUMENT, 77))
    # Invalid arguments give no buffer.
    result = Result()
    lib.zelk_result_init(ctypes.byref(result))
    score = ctypes.POINTER(ctypes.c_char)()
    size = ctypes.c_size_t(5)
    status = lib.zelk_convert_to_buffer(None, 10, ctypes.byref(options), ctypes.byref(score), ctypes.byref(size),
                                        ctypes.byref(result))
    check("null bytes through the buffer call", (status, bool(score), size.value), (ZELK_INVALID_ARGUMENT, False, 0))

lib.zelk_options_init(ctypes.byref(options))
# The header check, as the command line asks it first.
for data, want in [(cases[0][1], 1), (b"RIFF....RMID" + cases[0][1], 1), (b"MTh", 0), (b"", 0),
                   (b"text, then MThd", 1)]:
    check("zelk_has_midi_header(%r)" % data[:16], lib.zelk_has_midi_header(data, len(data)), want)
    status, score, result = convert_to_buffer(data, options)
    check("convert of %r" % data[:16], status == ZELK_NOT_MIDI_FILE, want == 0)
    lib.zelk_result_free(ctypes.byref(result))
check("zelk_has_midi_header(NULL, 4)", lib.zelk_has_midi_header(None, 4), 0)

# A catalog that cannot be opened says why in errno.
with tempfile.TemporaryDirectory() as directory:
    locked = os.path.join(directory, "locked.dat")
    with open(locked, "wb") as f:
        f.write(b"MSG_X\nx\n*--*\n")
    os.chmod(locked, 0)
    for path, want in [(b"/nonexistent/zelk.dat", "ENOENT"), (locked.encode(), "EACCES"),
                       (os.path.join(directory, "missing", "zelk.dat").encode(), "ENOENT")]:
        if want == "EACCES" and os.access(locked, os.R_OK):
            continue  # root reads any file
        ctypes.set_errno(0)
        handle = ctypes.c_void_p()
        status = lib.zelk_catalog_load(path, ctypes.byref(handle))
        check("the catalog %s: errno" % path, (status, errno.errorcode.get(ctypes.get_errno())),
              (ZELK_CATALOG_CANNOT_OPEN, want))

# Memory that runs out in the score's buffer: the status and the diagnostic
# a conversion gives for it. In a process of its own whose address space
# ends a little above what it holds once the input is made.
if len(sys.argv) > 4 and sys.argv[4] == "--out-of-memory":
    import resource
    notes = b"\0\x90\x3c\x64\x60\x80\x3c\x40" * 3000000
    data = song(notes + b"\0\xff\x2f\0")
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[0])
    room = pages * resource.getpagesize() + (16 << 20)
    hard = resource.getrlimit(resource.RLIMIT_AS)[1]
    result = Result()
    lib.zelk_result_init(ctypes.byref(result))
    score = ctypes.POINTER(ctypes.c_char)()
    size = ctypes.c_size_t()
    resource.setrlimit(resource.RLIMIT_AS, (room, hard))
    status = lib.zelk_convert_to_buffer(data, len(data), ctypes.byref(options), ctypes.byref(score),
                                        ctypes.byref(size), ctypes.byref(result))
    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
    text = diagnostic(result, None)
    lib.zelk_free(score)
    print(status, result.status, result.partial_score, size.value, text.decode())
    sys.exit(0)
done = subprocess.run([sys.executable] + sys.argv[:4] + ["--out-of-memory"], capture_output=True, text=True,
                      timeout=120)
fields = done.stdout.split(" ", 4)
check("out of memory in the buffer (%s)" % done.stderr.strip(), (done.returncode, fields[:3], fields[4:]),
      (0, [str(ZELK_OUT_OF_MEMORY)] * 2 + ["1"], ["zelk: out of memory in zelk_convert_to_buffer()\n\n"]))
if len(fields) == 5 and int(fields[3]) == 0:
    failures.append("out of memory: no score written before it")

lib.zelk_catalog_free(catalog)
if failures:
    print("\n".join("FAIL: " + f for f in failures))
    sys.exit(1)
print("ctypes: %d cases, every answer the command line's" % len(cases))
