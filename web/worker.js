// The page's worker (a module worker): runs zelk.wasm through the WASI host
// once per file, and reads the piano roll's notes out of the score it writes.
import { runZelk, decodeParts, CATALOG_PATH } from './wasi.js';
import { parseScore } from './score.js';

let ready = null;  // Promise of {module, catalog}

const load = () => {
  if (!ready) {
    const wasm = fetch('zelk.wasm').then((r) => {
      if (!r.ok) throw new Error('zelk.wasm: ' + r.status + ' ' + r.statusText);
      return r.arrayBuffer();
    }).then((b) => WebAssembly.compile(b));
    const catalog = fetch('zelk.dat').then((r) => {
      if (!r.ok) throw new Error('zelk.dat: ' + r.status + ' ' + r.statusText);
      return r.arrayBuffer();
    });
    ready = Promise.all([wasm, catalog]).then(([m, c]) => ({ module: m, catalog: new Uint8Array(c) }));
  }
  return ready;
};

self.onmessage = async (event) => {
  const job = event.data;
  try {
    const { module: wasm, catalog } = await load();
    const files = { [CATALOG_PATH]: catalog };
    if (job.input) files[job.input.name] = new Uint8Array(job.input.bytes);
    const started = Date.now();
    const result = runZelk(wasm, {
      args: job.args,
      files,
      onProgress: (p) => self.postMessage({ id: job.id, type: 'progress', ...p, elapsed: Date.now() - started }),
    });
    const converted = Date.now();
    const reply = { id: job.id, type: 'result', status: result.status, stdout: result.stdout, stderr: result.stderr,
      convertMs: converted - started };
    const transfer = [result.stdout.buffer, result.stderr.buffer];
    // The score is the one file the program opened for writing.
    const score = result.outputs.length > 0 ? result.outputs[result.outputs.length - 1] : null;
    if (score) {
      self.postMessage({ id: job.id, type: 'progress', phase: 'roll', written: score.size });
      const decoded = decodeParts(score.parts);
      const roll = parseScore(decoded.text);
      reply.score = { path: score.name, parts: score.parts, size: score.size, text: decoded.text, encoding: decoded.encoding };
      reply.roll = roll;
      for (const part of score.parts) if (!transfer.includes(part.buffer)) transfer.push(part.buffer);
      for (const group of [roll.notes, roll.events]) for (const column of Object.values(group)) transfer.push(column.buffer);
    }
    reply.elapsed = Date.now() - started;
    reply.readMs = reply.elapsed - reply.convertMs;
    self.postMessage(reply, transfer);
  } catch (e) {
    // A trap (an abort, memory exhausted) is the program's crash, not an
    // exit with a status.
    const message = e instanceof WebAssembly.RuntimeError ? 'the program stopped abnormally (' + e.message + ')'
      : String(e && e.message ? e.message : e);
    self.postMessage({ id: job.id, type: 'error', message });
  }
};
