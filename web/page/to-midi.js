// MIDI from a score: the program's way back (zelk --to-midi). The program
// itself, in a worker of its own, compiles a score into a MIDI file: the
// score shown (its exact bytes) for "Download MIDI", and the edited text a
// moment after each change, so that a line of no form is named (the
// program's diagnostic: the score, the line, the column, what was expected)
// and "Download MIDI" gives the edited song.
import { nameArgument } from './command-line.js';
import { fileName } from './format.js';

// Compiles a score (parts: its bytes in pieces) under its name; gives
// {ok: true, midi (a Blob), size} or {ok: false, message}.
export function createCompiler() {
  const decoder = new TextDecoder();
  let compiler = null;
  let compileJob = 0;
  const compiling = new Map();  // job id -> resolve
  return function compile(parts, scoreName) {
    if (!compiler) {
      compiler = new Worker('worker.js', { type: 'module' });
      compiler.onmessage = (event) => {
        const m = event.data;
        const resolve = compiling.get(m.id);
        if (!resolve || m.type === 'progress') return;
        compiling.delete(m.id);
        resolve(m);
      };
      compiler.onerror = (e) => {
        e.preventDefault();
        for (const [id, resolve] of compiling) resolve({ id, type: 'error', message: e.message || 'the worker failed' });
        compiling.clear();
        compiler = null;
      };
    }
    const id = ++compileJob;
    const size = parts.reduce((n, p) => n + p.byteLength, 0);
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const p of parts) { bytes.set(new Uint8Array(p.buffer || p, p.byteOffset || 0, p.byteLength), at); at += p.byteLength; }
    const midiName = scoreName.replace(/\.zlk$/i, '') + '.mid';
    return new Promise((resolve) => {
      compiling.set(id, resolve);
      compiler.postMessage({ id, args: ['--to-midi', nameArgument(scoreName), nameArgument(midiName)],
        input: { name: scoreName, bytes: bytes.buffer }, read: false }, [bytes.buffer]);
    }).then((m) => {
      if (m.type !== 'result') return { ok: false, message: m.message };
      const errors = decoder.decode(m.stderr).replace(/\r?\n$/, '');
      if (m.status !== 0 || !m.score) return { ok: false, message: errors || 'the program wrote no MIDI file (exit status ' + m.status + ')' };
      return { ok: true, midi: new Blob(m.score.parts, { type: 'audio/midi' }), size: m.score.size };
    });
  };
}

// The Download MIDI button: the edited text while editing, else the score
// shown. els: downloadMidi, midiLink, editStatus; hooks: score() the score
// shown, editor (editor.js), compile, baseName() the file shown without its
// extension. offer(result): the button for a result shown (a score written
// whole), or hidden.
export function createMidiDownload(els, hooks) {
  const { downloadMidi, midiLink, editStatus } = els;
  const { editor } = hooks;
  let midiUrl = null;
  downloadMidi.addEventListener('click', async () => {
    const score = hooks.score();
    if (!score) return;
    if (editor.editing()) editor.flush();
    downloadMidi.disabled = true;
    midiLink.hidden = true;
    const editing = editor.editing();
    const text = editing ? editor.text() : null;
    const result = (editing && editor.checkedFor(text)) ||
      await hooks.compile(editing ? editor.parts() : score.parts, fileName(score.path));
    downloadMidi.disabled = false;
    if (midiUrl) URL.revokeObjectURL(midiUrl);
    midiUrl = null;
    if (!result.ok) {
      editStatus.classList.add('bad');
      editStatus.textContent = 'No MIDI file: ' + result.message;
      return;
    }
    midiUrl = URL.createObjectURL(result.midi);
    const name = hooks.baseName() + (editor.editing() ? '-edited' : '') + '.mid';
    midiLink.href = midiUrl;
    midiLink.download = name;
    midiLink.textContent = 'Save ' + name;
    midiLink.hidden = false;
    midiLink.click();
  });
  return {
    offer(r) {
      downloadMidi.hidden = !(r && r.score) || r.status !== 0;
      midiLink.hidden = true;
    },
  };
}
