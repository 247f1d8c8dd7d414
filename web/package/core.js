// The package's calls, over the WASI host (wasi.js) and the program built
// for WebAssembly (zelk.wasm): each call runs the program once, in an
// instance of its own, as the command line would be run, and gives back
// what it writes. index.js (browsers, bundles) and node.js (Node) make them
// with the way each reads the package's own files.
import { runZelk, CATALOG_PATH } from './wasi.js';

// A conversion that failed: `message` is the command line's diagnostic
// ("zelk: song.mid: unexpected end of file"), `status` its exit status,
// `stderr` all it wrote there, `partial` the score written before it
// stopped (null when none was begun).
export class ZelkError extends Error {
  constructor(message, status, stderr, partial) {
    super(message);
    this.name = 'ZelkError';
    this.status = status;
    this.stderr = stderr;
    this.partial = partial;
  }
}

const SWITCHES = { direct: '-D', longForm: '-W', verbose: '-V', trace: '-$' };

function bytesOf(input, what) {
  if (input instanceof Uint8Array) return input;
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  throw new TypeError(what + ' must be a Uint8Array, an ArrayBuffer or a view of one');
}

// The command line's switches for `options`, checked as it checks them.
function switchesOf(options) {
  const args = [];
  for (const [name, value] of Object.entries(options)) {
    if (name in SWITCHES) {
      if (typeof value !== 'boolean') throw new TypeError('options.' + name + ' must be true or false');
      if (value) args.push(SWITCHES[name]);
    } else if (name === 'modeMask') {
      if (!Number.isInteger(value) || value < 0 || value > 255) {
        throw new RangeError('options.modeMask must be an integer from 0 to 255');
      }
      args.push('-M' + value);
    } else if (name !== 'name') {
      throw new TypeError('unknown option ' + name);
    }
  }
  checkName(options.name);
  return args;
}

function checkName(name) {
  if (name !== undefined && (typeof name !== 'string' || name === '' || name === '-')) {
    throw new TypeError('options.name must be a file name');
  }
}

// The input's place in the run: a file of the name given (the diagnostics
// name it so), or standard input ("-", as `zelk - -` names it).
function inputOf(bytes, name) {
  if (name === undefined) return { arg: '-', files: {}, stdin: bytes };
  // A name without an extension gets .mid from the program; "song." names
  // "song" itself. The file is put where the name leads, under the root.
  const path = name.replace(/^\/+/, '');
  const last = path.slice(path.lastIndexOf('/') + 1);
  return { arg: last.includes('.') ? path : path + '.', files: { [path]: bytes } };
}

export function makeCalls(readAsset) {
  let loading = null;
  // The compiled program and the catalog, read once.
  const load = () => {
    if (!loading) {
      loading = Promise.all([readAsset('zelk.wasm'), readAsset('zelk.dat')])
        .then(([wasm, catalog]) => Promise.all([WebAssembly.compile(wasm), catalog]))
        .then(([module, catalog]) => ({ module, catalog }));
      loading.catch(() => { loading = null; });
    }
    return loading;
  };

  // The program run once with `args` (argument 1 onwards), `files` ({path:
  // bytes} in its current directory, beside the catalog) and `stdin`:
  // runZelk's {status, stdout, stderr, outputs}. A trap of the program is
  // thrown as an Error.
  const run = async (args, { files = {}, stdin, onProgress } = {}) => {
    const { module, catalog } = await load();
    try {
      return runZelk(module, { args, files: { ...files, [CATALOG_PATH]: catalog }, stdin, onProgress });
    } catch (e) {
      if (e instanceof WebAssembly.RuntimeError) throw new Error('the program stopped abnormally (' + e.message + ')');
      throw e;
    }
  };

  const finish = (result) => {
    if (result.status === 0) return result.stdout;
    const stderr = new TextDecoder().decode(result.stderr);
    // The diagnostic is the last line (-V's notices come before it).
    const lines = stderr.split('\n').filter((line) => line !== '');
    const message = lines.length > 0 ? lines[lines.length - 1] : 'zelk ended with exit status ' + result.status;
    throw new ZelkError(message, result.status, stderr, result.stdout.length > 0 ? result.stdout : null);
  };

  // The score of a Standard MIDI File: its bytes, exactly the command line's
  // (`zelk [switches] NAME -`, or `zelk [switches] - -` without a name).
  const convert = async (midi, options = {}) => {
    const bytes = bytesOf(midi, 'the MIDI file');
    const input = inputOf(bytes, options.name);
    return finish(await run([...switchesOf(options), '--', input.arg, '-'], input));
  };

  // The Standard MIDI File of a score (the way back): its bytes exactly as
  // `zelk --to-midi NAME -` writes them (`zelk --to-midi - -` without a
  // name). A string is taken as the score's text in UTF-8.
  const toMidi = async (score, options = {}) => {
    const bytes = typeof score === 'string' ? new TextEncoder().encode(score) : bytesOf(score, 'the score');
    for (const name of Object.keys(options)) if (name !== 'name') throw new TypeError('unknown option ' + name);
    checkName(options.name);
    const input = inputOf(bytes, options.name);
    return finish(await run(['--to-midi', '--', input.arg, '-'], input));
  };

  return { convert, toMidi, run, load };
}
