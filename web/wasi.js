// The WASI host of the page: runs zelk.wasm, the command-line program built
// for the WebAssembly System Interface (preview 1), once per file, over an
// in-memory file system of its own.
//
// Each run gets a fresh instance of the module with its own memory and a
// fresh file system holding the catalog beside the program and the input in
// the current directory, so a fatal diagnostic (the program exits with status
// 1) ends that one run and nothing else. The npm package (web/package/:
// convert and toMidi), the page's worker (worker.js, through the package)
// and Node (bench/wasm_run.js) import it.

// Where the program and its catalog sit in the file system of a run; the
// input and the score are in the current directory, the root.
export const PROGRAM_PATH = '/usr/lib/zelk/zelk';
export const CATALOG_PATH = '/usr/lib/zelk/zelk.dat';

// ---------------------------------------------------------------------------
// WASI preview 1, the calls the program makes, over an in-memory file system.

const E = {
  SUCCESS: 0, ACCES: 2, BADF: 8, EXIST: 20, INVAL: 28, IO: 29, ISDIR: 31, NOENT: 44,
  NOSYS: 52, NOTDIR: 54, NOTEMPTY: 55, SPIPE: 70, NOTCAPABLE: 76,
};
const FILETYPE = { CHARACTER_DEVICE: 2, DIRECTORY: 3, REGULAR_FILE: 4 };
const OFLAGS = { CREAT: 1, DIRECTORY: 2, EXCL: 4, TRUNC: 8 };
const FDFLAGS_APPEND = 1;
const RIGHT_FD_READ = 1n << 1n;
const RIGHT_FD_WRITE = 1n << 6n;
const ALL_RIGHTS = (1n << 30n) - 1n;
const PREOPEN_FD = 3;

// Thrown by proc_exit to leave the instance; the run is over.
class ProcessExit {
  constructor(status) { this.status = status; }
}

// Path names are kept as byte strings (one char per byte), as the program
// passes them: no decoding can change or merge two names.
function bytesToBinary(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return s;
}

function textToBinary(text) {
  return bytesToBinary(new TextEncoder().encode(text));
}

function binaryToBytes(binary) {
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// "a/./b/../c" -> "a/c", relative to the root; null when it climbs above it.
function normalise(path) {
  const parts = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (parts.length === 0) return null;
      parts.pop();
    } else {
      parts.push(part);
    }
  }
  return parts.join('/');
}

// A file's bytes, as the parts in which they were written: the score grows
// by appends of up to 64 KiB, and joining them once at the end (or never:
// a Blob takes the parts) costs less than growing one buffer.
class MemoryFile {
  constructor(ino, bytes) {
    this.ino = ino;
    this.parts = bytes && bytes.length ? [bytes] : [];
    this.size = bytes ? bytes.length : 0;
  }
  flat() {
    if (this.parts.length !== 1) {
      const all = new Uint8Array(this.size);
      let at = 0;
      for (const part of this.parts) {
        all.set(part, at);
        at += part.length;
      }
      this.parts = [all];
    }
    return this.parts[0];
  }
  truncate() {
    this.parts = [];
    this.size = 0;
  }
  read(pos, length) {
    return this.flat().subarray(pos, Math.min(this.size, pos + length));
  }
  write(pos, bytes) {
    if (pos === this.size) {
      this.parts.push(bytes.slice());
      this.size += bytes.length;
      return;
    }
    const end = Math.max(this.size, pos + bytes.length);
    const all = new Uint8Array(end);
    all.set(this.flat());
    all.set(bytes, pos);
    this.parts = [all];
    this.size = end;
  }
  bytes() { return this.size === 0 ? new Uint8Array(0) : this.flat(); }
}

class MemoryFileSystem {
  constructor() {
    this.nextIno = 2;
    this.files = new Map();  // normalised path -> MemoryFile
    this.dirs = new Map([['', 1]]);  // normalised path -> inode
  }
  addFile(path, bytes) {
    const name = normalise(textToBinary(path));
    const parts = name.split('/');
    for (let i = 1; i < parts.length; ++i) {
      const dir = parts.slice(0, i).join('/');
      if (!this.dirs.has(dir)) this.dirs.set(dir, this.nextIno++);
    }
    this.files.set(name, new MemoryFile(this.nextIno++, bytes));
  }
  parentExists(name) {
    const cut = name.lastIndexOf('/');
    return this.dirs.has(cut < 0 ? '' : name.slice(0, cut));
  }
}

// Runs the module once. options: args (argument 1 onwards), files ({path:
// bytes}, relative paths in the current directory), stdin (the bytes of
// standard input; none: it is empty), onProgress (called now and then with
// {read, size, written}). Gives {status, stdout, stderr, outputs}: outputs lists the files the program opened for writing, in
// order, as {name, size, parts: the bytes in pieces, bytes(): all of them}.
export function runZelk(module, options) {
  const fs = new MemoryFileSystem();
  for (const [path, bytes] of Object.entries(options.files || {})) fs.addFile(path, bytes);
  const argv = [PROGRAM_PATH].concat(options.args || []).map((a) => new TextEncoder().encode(a + '\0'));
  const env = (options.env || []).map((a) => new TextEncoder().encode(a + '\0'));
  const stdout = [];
  const stderr = [];
  const written = [];  // names opened for writing, in order
  const onProgress = options.onProgress;
  let lastProgress = 0;
  let readTotal = 0;
  let writtenTotal = 0;
  let inputSize = 0;
  for (const bytes of Object.values(options.files || {})) inputSize = Math.max(inputSize, bytes.length);
  if (options.stdin) inputSize = Math.max(inputSize, options.stdin.length);

  // fd -> {file} | {dir: normalised path} | {stream: array} | {input: bytes}
  const fds = new Map([
    [0, { input: options.stdin || new Uint8Array(0), pos: 0 }], [1, { stream: stdout }], [2, { stream: stderr }],
    [PREOPEN_FD, { dir: '' }],
  ]);
  let nextFd = PREOPEN_FD + 1;
  let memory = null;
  const view = () => new DataView(memory.buffer);
  const u8 = () => new Uint8Array(memory.buffer);

  function progress() {
    if (!onProgress) return;
    const now = Date.now();
    if (now - lastProgress < 100) return;
    lastProgress = now;
    onProgress({ read: readTotal, size: inputSize, written: writtenTotal });
  }

  function resolve(dirFd, pathPtr, pathLen) {
    const entry = fds.get(dirFd);
    if (!entry || entry.dir === undefined) return { error: E.BADF };
    const raw = bytesToBinary(u8().subarray(pathPtr, pathPtr + pathLen));
    const name = normalise((entry.dir === '' ? '' : entry.dir + '/') + raw);
    if (name === null) return { error: E.NOTCAPABLE };
    return { name };
  }

  function writeFilestat(ptr, ino, type, size) {
    const v = view();
    v.setBigUint64(ptr, 1n, true);  // device
    v.setBigUint64(ptr + 8, BigInt(ino), true);
    v.setUint8(ptr + 16, type);
    for (let i = 17; i < 24; ++i) v.setUint8(ptr + i, 0);
    v.setBigUint64(ptr + 24, 1n, true);  // links
    v.setBigUint64(ptr + 32, BigInt(size), true);
    v.setBigUint64(ptr + 40, 0n, true);
    v.setBigUint64(ptr + 48, 0n, true);
    v.setBigUint64(ptr + 56, 0n, true);
  }

  // Byte strings of the argument or environment list into memory.
  function putList(list, ptrs, buf) {
    const v = view();
    const m = u8();
    for (const item of list) {
      v.setUint32(ptrs, buf, true);
      m.set(item, buf);
      ptrs += 4;
      buf += item.length;
    }
    return E.SUCCESS;
  }
  function putSizes(list, countPtr, sizePtr) {
    const v = view();
    v.setUint32(countPtr, list.length, true);
    v.setUint32(sizePtr, list.reduce((n, a) => n + a.length, 0), true);
    return E.SUCCESS;
  }

  const wasi = {
    args_sizes_get: (countPtr, sizePtr) => putSizes(argv, countPtr, sizePtr),
    args_get: (ptrs, buf) => putList(argv, ptrs, buf),
    environ_sizes_get: (countPtr, sizePtr) => putSizes(env, countPtr, sizePtr),
    environ_get: (ptrs, buf) => putList(env, ptrs, buf),

    proc_exit: (status) => { throw new ProcessExit(status); },

    fd_prestat_get: (fd, ptr) => {
      if (fd !== PREOPEN_FD) return E.BADF;
      const v = view();
      v.setUint32(ptr, 0, true);  // a directory
      v.setUint32(ptr + 4, 1, true);  // its name, "/", is one byte long
      return E.SUCCESS;
    },
    fd_prestat_dir_name: (fd, ptr, len) => {
      if (fd !== PREOPEN_FD) return E.BADF;
      if (len >= 1) u8()[ptr] = 0x2f;
      return E.SUCCESS;
    },

    fd_fdstat_get: (fd, ptr) => {
      const entry = fds.get(fd);
      if (!entry) return E.BADF;
      const v = view();
      const type = entry.file ? FILETYPE.REGULAR_FILE : entry.dir !== undefined ? FILETYPE.DIRECTORY
        : FILETYPE.CHARACTER_DEVICE;
      const isStream = entry.stream !== undefined || entry.input !== undefined;
      v.setUint8(ptr, type);
      v.setUint8(ptr + 1, 0);
      v.setUint16(ptr + 2, entry.append ? FDFLAGS_APPEND : 0, true);
      v.setUint32(ptr + 4, 0, true);
      // Standard streams are terminals: no seek or tell rights.
      const rights = isStream ? RIGHT_FD_READ | RIGHT_FD_WRITE : ALL_RIGHTS;
      v.setBigUint64(ptr + 8, rights, true);
      v.setBigUint64(ptr + 16, entry.dir !== undefined ? ALL_RIGHTS : 0n, true);
      return E.SUCCESS;
    },
    fd_fdstat_set_flags: (fd, flags) => {
      const entry = fds.get(fd);
      if (!entry) return E.BADF;
      entry.append = (flags & FDFLAGS_APPEND) !== 0;
      return E.SUCCESS;
    },
    fd_filestat_get: (fd, ptr) => {
      const entry = fds.get(fd);
      if (!entry) return E.BADF;
      if (entry.file) writeFilestat(ptr, entry.file.ino, FILETYPE.REGULAR_FILE, entry.file.size);
      else if (entry.dir !== undefined) writeFilestat(ptr, fs.dirs.get(entry.dir), FILETYPE.DIRECTORY, 0);
      else writeFilestat(ptr, 100 + fd, FILETYPE.CHARACTER_DEVICE, 0);
      return E.SUCCESS;
    },

    path_filestat_get: (dirFd, flags, pathPtr, pathLen, ptr) => {
      const { error, name } = resolve(dirFd, pathPtr, pathLen);
      if (error) return error;
      const file = fs.files.get(name);
      if (file) writeFilestat(ptr, file.ino, FILETYPE.REGULAR_FILE, file.size);
      else if (fs.dirs.has(name)) writeFilestat(ptr, fs.dirs.get(name), FILETYPE.DIRECTORY, 0);
      else return E.NOENT;
      return E.SUCCESS;
    },

    path_open: (dirFd, dirFlags, pathPtr, pathLen, oflags, rightsBase, rightsInheriting, fdFlags, fdPtr) => {
      const { error, name } = resolve(dirFd, pathPtr, pathLen);
      if (error) return error;
      const wantsWrite = (BigInt(rightsBase) & RIGHT_FD_WRITE) !== 0n || (oflags & (OFLAGS.CREAT | OFLAGS.TRUNC)) !== 0;
      let entry;
      if (fs.dirs.has(name)) {
        if (wantsWrite) return E.ISDIR;
        entry = { dir: name };
      } else {
        if (oflags & OFLAGS.DIRECTORY) return fs.files.has(name) ? E.NOTDIR : E.NOENT;
        let file = fs.files.get(name);
        if (file && (oflags & OFLAGS.EXCL) && (oflags & OFLAGS.CREAT)) return E.EXIST;
        if (!file) {
          if (!(oflags & OFLAGS.CREAT)) return E.NOENT;
          if (!fs.parentExists(name)) return E.NOENT;
          file = new MemoryFile(fs.nextIno++);
          fs.files.set(name, file);
        }
        if (oflags & OFLAGS.TRUNC) file.truncate();
        if (wantsWrite && !written.includes(name)) written.push(name);
        entry = { file, pos: 0, append: (fdFlags & FDFLAGS_APPEND) !== 0 };
      }
      const fd = nextFd++;
      fds.set(fd, entry);
      view().setUint32(fdPtr, fd, true);
      return E.SUCCESS;
    },

    fd_close: (fd) => {
      if (!fds.has(fd)) return E.BADF;
      fds.delete(fd);
      return E.SUCCESS;
    },

    fd_read: (fd, iovs, iovsLen, nreadPtr) => {
      const entry = fds.get(fd);
      if (!entry) return E.BADF;
      if (entry.dir !== undefined) return E.ISDIR;
      const v = view();
      let total = 0;
      if (entry.file) {
        const file = entry.file;
        for (let i = 0; i < iovsLen; ++i) {
          const buf = v.getUint32(iovs + 8 * i, true);
          const len = v.getUint32(iovs + 8 * i + 4, true);
          const part = entry.pos < file.size ? file.read(entry.pos, len) : new Uint8Array(0);
          const n = part.length;
          u8().set(part, buf);
          entry.pos += n;
          total += n;
          if (n < len) break;
        }
        readTotal += total;
        progress();
      } else if (entry.input) {
        for (let i = 0; i < iovsLen && entry.pos < entry.input.length; ++i) {
          const buf = v.getUint32(iovs + 8 * i, true);
          const len = v.getUint32(iovs + 8 * i + 4, true);
          const part = entry.input.subarray(entry.pos, entry.pos + len);
          u8().set(part, buf);
          entry.pos += part.length;
          total += part.length;
        }
        readTotal += total;
        progress();
      }
      v.setUint32(nreadPtr, total, true);
      return E.SUCCESS;
    },

    fd_write: (fd, iovs, iovsLen, nwrittenPtr) => {
      const entry = fds.get(fd);
      if (!entry) return E.BADF;
      if (entry.dir !== undefined) return E.ISDIR;
      const v = view();
      let total = 0;
      for (let i = 0; i < iovsLen; ++i) {
        const buf = v.getUint32(iovs + 8 * i, true);
        const len = v.getUint32(iovs + 8 * i + 4, true);
        const bytes = u8().subarray(buf, buf + len);
        if (entry.file) {
          const file = entry.file;
          if (entry.append) entry.pos = file.size;
          file.write(entry.pos, bytes);
          entry.pos += len;
          writtenTotal += len;
        } else if (entry.stream) {
          entry.stream.push(bytes.slice());
        }
        total += len;
      }
      if (entry.file) progress();
      v.setUint32(nwrittenPtr, total, true);
      return E.SUCCESS;
    },

    fd_seek: (fd, offset, whence, resultPtr) => {
      const entry = fds.get(fd);
      if (!entry) return E.BADF;
      if (!entry.file) return E.SPIPE;
      const base = whence === 0 ? 0 : whence === 1 ? entry.pos : whence === 2 ? entry.file.size : NaN;
      const pos = base + Number(offset);
      if (!(pos >= 0)) return E.INVAL;
      entry.pos = pos;
      view().setBigUint64(resultPtr, BigInt(pos), true);
      return E.SUCCESS;
    },
    fd_tell: (fd, resultPtr) => {
      const entry = fds.get(fd);
      if (!entry) return E.BADF;
      if (!entry.file) return E.SPIPE;
      view().setBigUint64(resultPtr, BigInt(entry.pos), true);
      return E.SUCCESS;
    },
  };

  // Anything else the module imports answers "not supported".
  const imports = {};
  for (const item of WebAssembly.Module.imports(module)) {
    if (item.kind !== 'function') continue;
    imports[item.module] = imports[item.module] || {};
    const own = item.module === 'wasi_snapshot_preview1' ? wasi[item.name] : undefined;
    imports[item.module][item.name] = own || (() => E.NOSYS);
  }

  const instance = new WebAssembly.Instance(module, imports);
  memory = instance.exports.memory;
  let status = 0;
  try {
    instance.exports._start();
  } catch (e) {
    if (!(e instanceof ProcessExit)) throw e;
    status = e.status;
  }
  const join = (chunks) => {
    const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of chunks) { out.set(c, at); at += c.length; }
    return out;
  };
  return {
    status,
    stdout: join(stdout),
    stderr: join(stderr),
    outputs: written.map((name) => {
      const file = fs.files.get(name);
      return { name: decodeText(binaryToBytes(name)).text, parts: file.parts, size: file.size, bytes: () => file.bytes() };
    }),
  };
}

// ---------------------------------------------------------------------------
// Score bytes (or a name) to text: UTF-8 when they are valid UTF-8, otherwise Shift-JIS,
// the way the program itself reads names.
export function decodeText(bytes) {
  try {
    return { text: new TextDecoder('utf-8', { fatal: true }).decode(bytes), encoding: 'UTF-8' };
  } catch (e) {
    return { text: new TextDecoder('shift_jis').decode(bytes), encoding: 'Shift-JIS' };
  }
}

