// The batch: the files chosen, converted one after another in the worker
// (worker.js), off the page's thread, with the switches of the form; the
// progress of a long run, Stop, the status line and the list of the files.
import { switches, nameArgument, commandOf } from './command-line.js';
import { formatBytes } from './format.js';

// Progress shows only for runs that take longer than this (ms).
const PROGRESS_DELAY = 150;

export function stateOf(entry) {
  return entry.result.type === 'result' && entry.result.status === 0 ? 'done' : 'failed';
}

// What the status line says of a file converted.
function resultText(entry) {
  const r = entry.result;
  if (r.type !== 'result') return entry.name + ': ' + r.message;
  const failed = r.status !== 0;
  const lines = r.score ? r.roll.lines - (r.score.text.endsWith('\n') ? 1 : 0) : 0;
  return entry.name + (failed ? ': failed, exit status ' + r.status : ': converted') +
    (r.score ? ', ' + lines.toLocaleString('en') + ' score lines, ' + r.roll.count.toLocaleString('en') + ' notes' : ', no score') +
    ' (' + (r.elapsed / 1000).toFixed(2) + ' s).';
}

// els: app (the root), form, fileInput, status, progressBar, cancelButton,
// fileList; hooks: show(entry) shows a file's result, forget() a new batch
// began (no entry of it is shown), shown() the entry shown, shownState() its state once all of it is on the page (else null),
// timeline(entry) the song's events in time order came for the entry.
// An entry: {file, name, args, command, result, job, started, received}.
export function createConversions(els, hooks) {
  const { app, form, fileInput, status, progressBar, cancelButton, fileList } = els;
  let worker = null;
  let nextJob = 1;
  let batch = [];  // [{file, name, args, command, result}], in order
  let running = null;  // {entry, id, timer}

  function startWorker() {
    worker = new Worker('worker.js', { type: 'module' });
    worker.onmessage = onWorkerMessage;
    worker.onerror = (e) => {
      e.preventDefault();
      if (running) finish(running.entry, { type: 'error', message: e.message || 'the worker failed' });
    };
  }

  function runNext() {
    if (running) return;
    const entry = batch.find((e) => !e.result);
    if (!entry) {
      setBusy(false);
      showStatus();
      return;
    }
    setBusy(true);
    const id = nextJob++;
    running = { entry, id, started: performance.now() };
    entry.job = id;
    running.timer = setTimeout(() => { if (running && running.id === id) showProgress(null); }, PROGRESS_DELAY);
    entry.file.arrayBuffer().then((bytes) => {
      if (!running || running.id !== id) return;
      if (!worker) startWorker();
      worker.postMessage({ id, args: entry.args, input: { name: entry.name, bytes } }, [bytes]);
    }, (e) => finish(entry, { type: 'error', message: 'cannot read ' + entry.name + ': ' + e.message }));
    showStatus();
    updateFileList();
  }

  function onWorkerMessage(event) {
    const m = event.data;
    if (m.type === 'timeline') {
      // The song's events in time order, after its result.
      const entry = batch.find((e) => e.job === m.id && e.result && e.result.roll);
      if (entry) {
        entry.result.timeline = m.timeline;
        hooks.timeline(entry);
      }
      return;
    }
    if (!running || m.id !== running.id) return;
    if (m.type === 'progress') {
      showProgress(m);
    } else {
      finish(running.entry, m);
    }
  }

  function finish(entry, result) {
    if (running && running.entry === entry) {
      clearTimeout(running.timer);
      entry.started = running.started;
      entry.received = performance.now();
      running = null;
    }
    entry.result = result;
    progressBar.hidden = true;
    // The first file of the batch is shown as soon as it is done.
    if (batch[0] === entry || !hooks.shown()) hooks.show(entry);
    updateFileList();
    runNext();
  }

  function showProgress(p) {
    if (!running) return;
    // Nothing flashes up for a file that takes no longer than a blink.
    if (performance.now() - running.started < PROGRESS_DELAY) return;
    progressBar.hidden = false;
    const name = running.entry.name;
    if (p && p.phase === 'roll') {
      progressBar.removeAttribute('value');
      status.textContent = 'Converted ' + name + ' (' + formatBytes(p.written) + ' of score); reading its notes…';
    } else if (p && p.size > 0) {
      // The reader goes over the input more than once (the song block's
      // pre-scan, and 17 passes for a format 0 file): the bar shows the
      // position in the current sweep, the text the score written so far.
      progressBar.max = 1;
      progressBar.value = (p.read % (p.size + 1)) / p.size;
      status.textContent = 'Converting ' + name + ': ' + formatBytes(p.written) + ' of score so far…';
    } else {
      progressBar.removeAttribute('value');
    }
  }

  function setBusy(busy) {
    if (busy) {
      app.dataset.state = 'converting';
      cancelButton.hidden = false;
    } else {
      cancelButton.hidden = true;
      progressBar.hidden = true;
      const state = hooks.shownState();
      if (state) app.dataset.state = state;
    }
  }

  function stop() {
    if (!running) return;
    if (worker) worker.terminate();
    worker = null;
    const entry = running.entry;
    clearTimeout(running.timer);
    running = null;
    for (const e of batch) if (!e.result) e.result = { type: 'error', message: 'stopped' };
    entry.result = { type: 'error', message: 'stopped before the conversion ended' };
    hooks.show(entry);
    updateFileList();
    setBusy(false);
  }

  function convert(files) {
    if (running) {
      // A new batch replaces the one under way.
      if (worker) worker.terminate();
      worker = null;
      clearTimeout(running.timer);
      running = null;
    }
    const args = switches(form);
    batch = files.map((file) => {
      const name = file.name;
      const list = args.concat([nameArgument(name)]);
      return { file, name, args: list, command: commandOf(list), result: null };
    });
    // No file of the new batch is shown yet (the last result stays on the
    // page until the first is done).
    hooks.forget();
    runNext();
  }

  // The status line: the file shown, and while a batch runs the file being
  // converted; once it is done, how many of its files converted.
  function showStatus() {
    const shown = hooks.shown();
    let text = shown ? resultText(shown) : '';
    if (running) {
      text = (text ? text + ' ' : '') + 'Converting ' + running.entry.name + '…';
    } else if (batch.length > 1) {
      const good = batch.filter((e) => e.result && stateOf(e) === 'done').length;
      text += ' ' + batch.length + ' files: ' + good + ' converted, ' + (batch.length - good) + ' not.';
    }
    status.textContent = text;
  }

  function updateFileList() {
    const shown = hooks.shown();
    fileList.hidden = batch.length < 2;
    fileList.textContent = '';
    for (const entry of batch) {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      const mark = !entry.result ? (running && running.entry === entry ? '…' : '·')
        : stateOf(entry) === 'done' ? '✓' : '✗';
      const state = !entry.result ? (running && running.entry === entry ? 'converting' : 'waiting')
        : stateOf(entry) === 'done' ? 'converted' : 'failed';
      b.textContent = mark + ' ' + entry.name;
      b.setAttribute('aria-label', entry.name + ', ' + state);
      b.disabled = !entry.result;
      if (entry === shown) b.setAttribute('aria-current', 'true');
      b.addEventListener('click', () => {
        hooks.show(entry);
        updateFileList();
      });
      li.appendChild(b);
      fileList.appendChild(li);
    }
  }

  // A switch changed: the files of the last batch are converted again.
  form.addEventListener('change', (e) => {
    if (e.target === fileInput) return;
    if (batch.length > 0) convert(batch.map((entry) => entry.file));
  });
  form.addEventListener('submit', (e) => e.preventDefault());
  cancelButton.addEventListener('click', stop);

  return {
    convert,
    showStatus,
    // Whether a file is being converted.
    busy: () => running !== null,
  };
}
