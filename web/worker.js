// The page's worker (a module worker): runs the program once per file
// through the npm package zelk (zelk/: zelk.wasm, its catalog and the WASI
// host, as Node and bundles use them), and reads the piano roll's notes out
// of the score it writes, and the player's events in time order (a job
// with read: false, such as the page's compiling a score, skips both).
import { load, run } from './zelk/index.js';
import { parseScore, Timeline, decodeScore } from './score.js';

const copyColumns = (group) => Object.fromEntries(Object.entries(group).map(([name, column]) => [name, column.slice()]));

self.onmessage = async (event) => {
  const job = event.data;
  try {
    const files = {};
    if (job.input) files[job.input.name] = new Uint8Array(job.input.bytes);
    await load();
    const started = Date.now();
    const result = await run(job.args, {
      files,
      onProgress: (p) => self.postMessage({ id: job.id, type: 'progress', ...p, elapsed: Date.now() - started }),
    });
    const converted = Date.now();
    const reply = { id: job.id, type: 'result', status: result.status, stdout: result.stdout, stderr: result.stderr,
      convertMs: converted - started };
    const transfer = [result.stdout.buffer, result.stderr.buffer];
    // The score is the one file the program opened for writing.
    const score = result.outputs.length > 0 ? result.outputs[result.outputs.length - 1] : null;
    if (score && job.read === false) {
      reply.score = { path: score.name, parts: score.parts, size: score.size };
      for (const part of score.parts) if (!transfer.includes(part.buffer)) transfer.push(part.buffer);
    } else if (score) {
      self.postMessage({ id: job.id, type: 'progress', phase: 'roll', written: score.size });
      const decoded = decodeScore(score.parts);
      const roll = parseScore(decoded.text);
      reply.score = { path: score.name, parts: score.parts, size: score.size, text: decoded.text, encoding: decoded.encoding };
      reply.roll = roll;
      for (const part of score.parts) if (!transfer.includes(part.buffer)) transfer.push(part.buffer);
      for (const group of [roll.notes, roll.events]) for (const column of Object.values(group)) transfer.push(column.buffer);
    }
    reply.elapsed = Date.now() - started;
    reply.readMs = reply.elapsed - reply.convertMs;
    // The player's events in time order come after the result, off the
    // page's thread, from copies of the notes the result hands over: a song
    // of millions of events plays at once, and the score is on screen
    // without waiting for them.
    const roll = reply.roll;
    const copy = roll && { ...roll, notes: copyColumns(roll.notes), events: copyColumns(roll.events) };
    self.postMessage(reply, transfer);
    if (copy) {
      const timeline = new Timeline(copy).columns();
      self.postMessage({ id: job.id, type: 'timeline', timeline },
        Object.values(timeline).filter((column) => ArrayBuffer.isView(column)).map((column) => column.buffer));
    }
  } catch (e) {
    // A trap (an abort, memory exhausted) is the program's crash, not an
    // exit with a status: run() says so.
    const message = String(e && e.message ? e.message : e);
    self.postMessage({ id: job.id, type: 'error', message });
  }
};
