// The page: files in, switches from the form, conversion in worker.js, the
// score, standard error, the download and the piano roll out.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const app = $('app');
  const form = $('controls');
  const fileInput = $('file');
  const drop = $('drop');
  const status = $('status');
  const progressBar = $('progress');
  const cancelButton = $('cancel');
  const fileList = $('files');
  const output = $('output');
  const commandView = $('command');
  const exitView = $('exit');
  const diagnosticBox = $('diagnostic-box');
  const diagnosticView = $('diagnostic');
  const diagnosticTitle = $('diagnostic-title');
  const partialNote = $('partial');
  const download = $('download');
  const copyButton = $('copy');
  const copied = $('copied');
  const scoreView = $('score');
  const scoreInfo = $('score-info');
  const scoreCut = $('score-cut');
  const roll = $('roll');
  const rollScroll = $('roll-scroll');
  const rollSpacer = $('roll-spacer');
  const canvas = $('roll-canvas');
  const tip = $('roll-tip');
  const rollNote = $('roll-note');
  const legend = $('legend');

  // The score view holds at most this much text; the download always holds
  // the whole score.
  const VIEW_LIMIT = 64 * 1024 * 1024;
  // Progress shows only for runs that take longer than this (ms).
  const PROGRESS_DELAY = 150;

  let worker = null;
  let nextJob = 1;
  let batch = [];  // [{file, name, args, command, result}], in order
  let running = null;  // {entry, id, timer}
  let shown = null;  // the entry whose result is shown
  let downloadUrl = null;

  // --- The command line -----------------------------------------------------

  function switches() {
    const args = [];
    if (form.elements.D.checked) args.push('-D');
    if (form.elements.W.checked) args.push('-W');
    if (form.elements.M.value !== '') args.push('-M' + form.elements.M.value);
    if (form.elements.V.checked) args.push('-V');
    if (form.elements.$.checked) args.push('-$');
    return args;
  }

  // A name that the program would take for a switch is given as ./name, as
  // one would type it in a shell.
  function nameArgument(name) {
    return name.startsWith('-') || name.startsWith('/') ? './' + name : name;
  }

  function shellQuote(word) {
    return /^[A-Za-z0-9_.,:+=@%\/-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
  }

  // --- The worker -----------------------------------------------------------

  function startWorker() {
    worker = new Worker('worker.js');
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
      return;
    }
    setBusy(true);
    const id = nextJob++;
    running = { entry, id, started: performance.now() };
    running.timer = setTimeout(() => { if (running && running.id === id) showProgress(null); }, PROGRESS_DELAY);
    entry.file.arrayBuffer().then((bytes) => {
      if (!running || running.id !== id) return;
      if (!worker) startWorker();
      worker.postMessage({ id, args: entry.args, input: { name: entry.name, bytes } }, [bytes]);
    }, (e) => finish(entry, { type: 'error', message: 'cannot read ' + entry.name + ': ' + e.message }));
    status.textContent = 'Converting ' + entry.name + '…';
    updateFileList();
  }

  function onWorkerMessage(event) {
    const m = event.data;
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
      running = null;
    }
    entry.result = result;
    progressBar.hidden = true;
    // The first file of the batch is shown as soon as it is done.
    if (batch[0] === entry || !shown) show(entry);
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
      if (shown && shown.result && shownComplete) app.dataset.state = stateOf(shown);
    }
  }

  function stateOf(entry) {
    return entry.result.type === 'result' && entry.result.status === 0 ? 'done' : 'failed';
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
    show(entry);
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
    const args = switches();
    batch = files.map((file) => {
      const name = file.name;
      const list = args.concat([nameArgument(name)]);
      return { file, name, args: list, command: ['zelk'].concat(list).map(shellQuote).join(' '), result: null };
    });
    shown = null;
    runNext();
  }

  // --- Showing a result -----------------------------------------------------

  const decoder = new TextDecoder();

  let shownCount = 0;

  // The root's data-run and data-state change when all of a result is on
  // the page, its score text included.
  let shownComplete = false;

  function complete(entry) {
    if (entry !== shown) return;
    shownComplete = true;
    app.dataset.run = String(++shownCount);
    if (!running) app.dataset.state = stateOf(entry);
  }

  function show(entry) {
    shown = entry;
    shownComplete = false;
    const r = entry.result;
    output.hidden = false;
    app.dataset.file = entry.name;
    app.dataset.command = entry.command;
    commandView.textContent = entry.command;
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = null;

    if (r.type !== 'result') {
      app.dataset.exit = '';
      exitView.textContent = '';
      diagnosticBox.hidden = false;
      diagnosticTitle.textContent = 'The page could not run the conversion';
      diagnosticView.textContent = r.message;
      partialNote.hidden = true;
      setScore(null);
      status.textContent = entry.name + ': ' + r.message;
      complete(entry);
      return;
    }

    const failed = r.status !== 0;
    app.dataset.exit = String(r.status);
    exitView.textContent = 'exit status ' + r.status;
    exitView.className = 'exit ' + (failed ? 'exit-bad' : 'exit-good');
    const errors = decoder.decode(r.stderr);
    const out = decoder.decode(r.stdout);
    diagnosticBox.hidden = errors === '' && out === '';
    diagnosticTitle.textContent = failed ? 'Diagnostic (standard error)' : 'Messages (standard error)';
    diagnosticView.textContent = errors + out;
    partialNote.hidden = !(failed && r.score);
    setScore(r, () => complete(entry));
    const lines = r.score ? r.roll.lines - (r.score.text.endsWith('\n') ? 1 : 0) : 0;
    status.textContent = entry.name + (failed ? ': failed, exit status ' + r.status : ': converted') +
      (r.score ? ', ' + lines.toLocaleString('en') + ' score lines, ' + r.roll.count.toLocaleString('en') + ' notes' : ', no score') +
      ' (' + (r.elapsed / 1000).toFixed(2) + ' s).';
  }

  // Calls done() when the score text is all in the view.
  function setScore(r, done) {
    const score = r && r.score;
    copyButton.hidden = !score;
    download.hidden = !score;
    scoreCut.hidden = true;
    if (!score) {
      download.removeAttribute('href');
      download.removeAttribute('download');
      setScoreText('', done);
      scoreInfo.textContent = '';
      scoreView.dataset.partial = 'false';
      setRoll(null);
      return;
    }
    const name = score.path.slice(score.path.lastIndexOf('/') + 1);
    downloadUrl = URL.createObjectURL(new Blob(score.parts, { type: 'text/plain' }));
    download.href = downloadUrl;
    download.download = name;
    download.textContent = (r.status !== 0 ? 'Download partial score ' : 'Download ') + name;
    let text = score.text;
    if (text.length > VIEW_LIMIT) {
      const cut = text.lastIndexOf('\n', VIEW_LIMIT);
      text = text.slice(0, cut + 1);
      scoreCut.hidden = false;
      scoreCut.textContent = 'The view shows the first ' + formatBytes(text.length) + ' of the score; the download holds all of it.';
    }
    setScoreText(text, done);
    scoreView.dataset.partial = r.status !== 0 ? 'true' : 'false';
    scoreInfo.textContent = '(' + name + ', ' + formatBytes(score.size) + ', CR LF line ends' +
      (score.encoding !== 'UTF-8' ? ', texts shown as ' + score.encoding : '') + ')';
    setRoll(r.roll);
  }

  function formatBytes(n) {
    if (n < 1024) return n + ' bytes';
    if (n < 1024 * 1024) return (n / 1024).toFixed(1) + ' KB';
    return (n / 1024 / 1024).toFixed(1) + ' MB';
  }

  function updateFileList() {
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
        show(entry);
        updateFileList();
      });
      li.appendChild(b);
      fileList.appendChild(li);
    }
  }

  // --- The score view -------------------------------------------------------------
  //
  // The score is shown in blocks of lines, each a <pre> of the text beside a
  // <pre> of its line numbers. Blocks out of sight are not laid out
  // (content-visibility), so a score of a million lines opens at once. The
  // text is the score with its CR LF line ends shown as line breaks.

  const BLOCK_LINES = 256;
  const LINE_HEIGHT = 18;  // px, as in style.css
  let lineCount = 0;  // lines in the view so far

  // The blocks are made a slice at a time, the first at once, so that the
  // page answers while a long score fills in; done() follows the last.
  const SLICE_BLOCKS = 64;
  let textGeneration = 0;
  // The next slice as a task of its own (a message to itself: no timer's
  // minimum delay), so that input and drawing come in between.
  const yielder = new MessageChannel();
  let nextSlice = null;
  yielder.port1.onmessage = () => { const f = nextSlice; nextSlice = null; if (f) f(); };
  const later = (f) => { nextSlice = f; yielder.port2.postMessage(0); };

  function setScoreText(text, done) {
    const generation = ++textGeneration;
    text = text.replace(/\r\n/g, '\n');
    scoreView.textContent = '';
    scoreView.scrollTop = 0;
    scoreView.scrollLeft = 0;
    lineCount = 0;
    scoreView.dataset.lines = '0';
    if (text === '') {
      done();
      return;
    }
    const body = text.endsWith('\n') ? text.slice(0, -1) : text;
    let from = 0;
    let line = 1;
    // The first slice goes into the view at once; the others gather out of
    // the document (where adding to them costs no layout) and join it last.
    let rest = null;
    const slice = () => {
      if (generation !== textGeneration) return;
      const fragment = rest || document.createDocumentFragment();
      let finished = false;
      for (let made = 0; made < SLICE_BLOCKS && !finished; ++made) {
        let to = from;
        let count = 0;
        while (count < BLOCK_LINES) {
          const next = body.indexOf('\n', to);
          ++count;
          if (next < 0) { to = body.length; break; }
          to = next + 1;
        }
        const block = document.createElement('div');
        block.className = 'block';
        block.style.containIntrinsicBlockSize = (count * LINE_HEIGHT) + 'px';
        const numbers = document.createElement('pre');
        numbers.className = 'num';
        numbers.setAttribute('aria-hidden', 'true');
        let n = '';
        for (let i = 0; i < count; ++i) n += (line + i) + '\n';
        numbers.textContent = n;
        const lines = document.createElement('pre');
        lines.className = 'txt';
        // The last block ends with the score's own last line end, if any.
        finished = to >= body.length;
        lines.textContent = finished ? text.slice(from) : body.slice(from, to);
        block.append(numbers, lines);
        fragment.appendChild(block);
        line += count;
        from = to;
      }
      if (rest === null || finished) {
        scoreView.appendChild(fragment);
        lineCount = line - 1;
        scoreView.dataset.lines = String(lineCount);
      }
      if (finished) {
        done();
      } else {
        if (rest === null) rest = document.createDocumentFragment();
        later(slice);
      }
    };
    slice();
  }

  // Selects line n (from 1) of the score view and scrolls it into sight.
  function showLine(n, focus) {
    if (n < 1 || n > lineCount) return;
    const index = Math.floor((n - 1) / BLOCK_LINES);
    const block = scoreView.children[index];
    const node = block.lastChild.firstChild;
    const text = node.data;
    let from = 0;
    for (let i = index * BLOCK_LINES + 1; i < n; ++i) from = text.indexOf('\n', from) + 1;
    let to = text.indexOf('\n', from);
    if (to < 0) to = text.length;
    scoreView.scrollTop = Math.max(0, block.offsetTop + ((n - 1) % BLOCK_LINES) * LINE_HEIGHT -
      scoreView.clientHeight / 3);
    if (focus) scoreView.focus({ preventScroll: true });
    window.getSelection().setBaseAndExtent(node, from, node, to);
  }

  copyButton.addEventListener('click', async () => {
    const r = shown && shown.result;
    if (!r || !r.score) return;
    try {
      await navigator.clipboard.writeText(r.score.text);
      copied.textContent = 'Copied.';
    } catch (e) {
      copied.textContent = 'The browser refused the clipboard: select the score and copy it with the keyboard.';
    }
    setTimeout(() => { copied.textContent = ''; }, 3000);
  });

  // --- The piano roll ------------------------------------------------------------

  const PALETTE = ['#d94a38', '#2f7fd1', '#2c9a52', '#c2841a', '#8b53c9', '#1a9aa5', '#c2418f', '#6c8a1f',
    '#a35a2c', '#4f63c9', '#b8323f', '#318a73', '#9c6fb8', '#7a7f2a', '#d16d1e', '#3f8fb0'];
  const KEYS_WIDTH = 34;  // the key names at the left
  const BAR_HEIGHT = 16;  // the measure numbers at the top
  let song = null;  // the parsed roll and its view state

  function setRoll(parsed) {
    song = null;
    legend.textContent = '';
    rollNote.textContent = '';
    tip.hidden = true;
    if (!parsed) {
      roll.dataset.notes = '0';
      roll.setAttribute('aria-label', 'Piano roll: no score');
      drawRoll();
      return;
    }
    const n = parsed.notes;
    let low = 127, high = 0;
    for (let i = 0; i < parsed.count; ++i) {
      if (n.key[i] < low) low = n.key[i];
      if (n.key[i] > high) high = n.key[i];
    }
    if (parsed.count === 0) { low = 60; high = 72; }
    low = Math.max(0, low - 2);
    high = Math.min(127, high + 2);
    // Notes in time order (then pitch), for the keyboard and the hit test.
    const order = new Uint32Array(parsed.count);
    for (let i = 0; i < order.length; ++i) order[i] = i;
    order.sort((a, b) => n.start[a] - n.start[b] || n.key[a] - n.key[b]);
    const colours = new Map();
    const withNotes = parsed.tracks.filter((t) => t.notes > 0);
    withNotes.forEach((t, i) => colours.set(t.number, PALETTE[i % PALETTE.length]));
    song = { parsed, low, high, order, colours, hidden: new Set(), cursor: -1, hover: -1, zoom: 1,
      longest: longestNote(parsed) };
    roll.dataset.notes = String(parsed.count);
    roll.setAttribute('aria-label', 'Piano roll: ' + parsed.count + ' notes in ' + withNotes.length + ' tracks, ' +
      parsed.bars.length + ' measures, ' + parsed.end + ' ticks');
    for (const t of withNotes) {
      const li = document.createElement('li');
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = true;
      box.addEventListener('change', () => {
        if (box.checked) song.hidden.delete(t.number); else song.hidden.add(t.number);
        drawRoll();
      });
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = colours.get(t.number);
      label.append(box, swatch, ' Track ' + t.number + (t.name ? ' “' + t.name + '”' : '') + ': ' + t.notes + ' notes');
      li.appendChild(label);
      legend.appendChild(li);
    }
    rollScroll.scrollLeft = 0;
    drawRoll();
  }

  function longestNote(parsed) {
    let m = 0;
    for (let i = 0; i < parsed.count; ++i) m = Math.max(m, parsed.notes.end[i] - parsed.notes.start[i]);
    return m;
  }

  function geometry() {
    const width = Math.max(200, rollScroll.clientWidth);
    const rows = song ? song.high - song.low + 1 : 13;
    const narrow = window.innerWidth < 600;
    const rowHeight = Math.max(3, Math.min(12, Math.floor((narrow ? 260 : 360) / rows)));
    const end = song ? Math.max(1, song.parsed.end) : 1;
    const fit = (width - KEYS_WIDTH - 4) / end;
    const scale = fit * (song ? song.zoom : 1);  // pixels per tick
    const content = Math.min(30000000, Math.ceil(end * scale) + KEYS_WIDTH + 4);
    return { width, rows, rowHeight, height: rows * rowHeight + BAR_HEIGHT, scale, content };
  }

  function tickToX(g, tick) {
    return KEYS_WIDTH + tick * g.scale - rollScroll.scrollLeft;
  }

  function drawRoll() {
    const g = geometry();
    rollSpacer.style.width = g.content + 'px';
    rollSpacer.style.height = g.height + 'px';
    const ratio = window.devicePixelRatio || 1;
    canvas.style.width = g.width + 'px';
    canvas.style.height = g.height + 'px';
    canvas.width = Math.round(g.width * ratio);
    canvas.height = Math.round(g.height * ratio);
    const c = canvas.getContext('2d');
    c.setTransform(ratio, 0, 0, ratio, 0, 0);
    const css = getComputedStyle(roll);
    const colour = (name, fallback) => css.getPropertyValue(name).trim() || fallback;
    c.fillStyle = colour('--roll-bg', '#fff');
    c.fillRect(0, 0, g.width, g.height);
    if (!song) return;
    const { low, high } = song;
    const yOf = (key) => BAR_HEIGHT + (high - key) * g.rowHeight;
    // Rows: the black keys darker, a line under every C.
    for (let k = low; k <= high; ++k) {
      if ([1, 3, 6, 8, 10].includes(k % 12)) {
        c.fillStyle = colour('--roll-black', '#eef0f4');
        c.fillRect(KEYS_WIDTH, yOf(k), g.width, g.rowHeight);
      }
      if (k % 12 === 0) {
        c.fillStyle = colour('--roll-octave', '#c9ced8');
        c.fillRect(KEYS_WIDTH, yOf(k) + g.rowHeight - 1, g.width, 1);
      }
    }
    const first = rollScroll.scrollLeft / g.scale;
    const last = first + (g.width - KEYS_WIDTH) / g.scale;
    // Bar lines, and measure numbers where there is room for them.
    c.font = '10px system-ui, sans-serif';
    c.textBaseline = 'middle';
    let lastLabel = -1e9;
    for (const bar of song.parsed.bars) {
      if (bar.tick < first || bar.tick > last) continue;
      const x = Math.round(tickToX(g, bar.tick)) + 0.5;
      c.fillStyle = colour('--roll-bar', '#b3bac7');
      c.fillRect(x, BAR_HEIGHT, 1, g.height - BAR_HEIGHT);
      if (x - lastLabel > 28) {
        c.fillStyle = colour('--roll-text', '#444');
        c.fillText(String(bar.measure), x + 2, BAR_HEIGHT / 2);
        lastLabel = x;
      }
    }
    // Notes.
    // The notes of a track are contiguous: the colour changes once a track.
    const n = song.parsed.notes;
    const noteHeight = Math.max(1, g.rowHeight - 1);
    const shift = KEYS_WIDTH - rollScroll.scrollLeft;
    let track = -1;
    let hidden = false;
    for (let i = 0; i < song.parsed.count; ++i) {
      if (n.track[i] !== track) {
        track = n.track[i];
        hidden = song.hidden.has(track);
        c.fillStyle = song.colours.get(track) || '#666';
      }
      if (hidden || n.end[i] < first || n.start[i] > last) continue;
      c.globalAlpha = 0.55 + 0.45 * (n.velocity[i] / 127);
      c.fillRect(shift + n.start[i] * g.scale, yOf(n.key[i]) + 0.5, Math.max(2, (n.end[i] - n.start[i]) * g.scale), noteHeight);
    }
    c.globalAlpha = 1;
    for (const [index, style] of [[song.hover, '--roll-hover'], [song.cursor, '--roll-cursor']]) {
      if (index < 0) continue;
      const x = tickToX(g, n.start[index]);
      const w = Math.max(2, (n.end[index] - n.start[index]) * g.scale);
      c.strokeStyle = colour(style, '#000');
      c.lineWidth = 2;
      c.strokeRect(x - 1, yOf(n.key[index]) - 0.5, w + 2, g.rowHeight + 1);
    }
    // Key names over the rows.
    c.fillStyle = colour('--roll-keys', '#f7f7f9');
    c.fillRect(0, 0, KEYS_WIDTH, g.height);
    c.fillStyle = colour('--roll-text', '#444');
    for (let k = low; k <= high; ++k) {
      if (k % 12 === 0 && g.rowHeight * 12 >= 14) c.fillText('o' + (k / 12 - 1) + 'c', 3, yOf(k) + g.rowHeight / 2);
    }
  }

  function noteAt(g, x, y) {
    if (!song || y < BAR_HEIGHT || x < KEYS_WIDTH) return -1;
    const key = song.high - Math.floor((y - BAR_HEIGHT) / g.rowHeight);
    const tick = (x - KEYS_WIDTH + rollScroll.scrollLeft) / g.scale;
    const slack = 3 / g.scale;
    const n = song.parsed.notes;
    // Binary search for the notes that start before the tick; only those
    // that can still sound there (the longest note bounds it) are looked at.
    const order = song.order;
    let lo = 0, hi = order.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (n.start[order[mid]] <= tick + slack) lo = mid + 1; else hi = mid;
    }
    let best = -1;
    for (let j = lo - 1; j >= 0; --j) {
      const i = order[j];
      if (n.start[i] < tick - song.longest - slack) break;
      if (n.key[i] !== key || song.hidden.has(n.track[i])) continue;
      const right = n.start[i] + Math.max(n.end[i] - n.start[i], 2 / g.scale);
      if (tick <= right + slack) { best = i; break; }
    }
    return best;
  }

  function describe(i) {
    const n = song.parsed.notes;
    const lines = shown.result.score.text;
    const text = (line) => {
      const l = scoreLine(lines, line);
      return 'line ' + line + ': ' + l.replace(/\t/g, '  ');
    };
    let s = text(n.line[i]);
    if (n.endLine[i]) s += '\n' + text(n.endLine[i]) + ' (the rest of the held note)';
    return s;
  }

  // Line n (from 1) of the score text, without its line end.
  function scoreLine(text, n) {
    if (!song.lineIndex) {
      const starts = [0];
      for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
      song.lineIndex = starts;
    }
    const from = song.lineIndex[n - 1];
    const to = n < song.lineIndex.length ? song.lineIndex[n] - 1 : text.length;
    return text.slice(from, to).replace(/\r$/, '');
  }

  function noteName(key) {
    return 'o' + (Math.floor(key / 12) - 1) + ['c', 'c+', 'd', 'd+', 'e', 'f', 'f+', 'g', 'g+', 'a', 'a+', 'b'][key % 12];
  }

  function showTip(i, x, y) {
    if (i < 0) {
      tip.hidden = true;
      return;
    }
    tip.textContent = describe(i);
    tip.hidden = false;
    const box = roll.getBoundingClientRect();
    const left = Math.min(Math.max(0, x + 12), box.width - tip.offsetWidth - 4);
    tip.style.left = Math.max(0, left) + 'px';
    tip.style.top = (y + 16 + tip.offsetHeight > box.height ? Math.max(0, y - tip.offsetHeight - 8) : y + 16) + 'px';
  }

  canvas.addEventListener('mousemove', (e) => {
    if (!song) return;
    const rect = canvas.getBoundingClientRect();
    const x = e.clientX - rect.left;
    const y = e.clientY - rect.top;
    const i = noteAt(geometry(), x, y);
    if (i !== song.hover) {
      song.hover = i;
      drawRoll();
    }
    const box = roll.getBoundingClientRect();
    showTip(i, e.clientX - box.left, e.clientY - box.top);
  });
  canvas.addEventListener('mouseleave', () => {
    if (!song) return;
    song.hover = -1;
    tip.hidden = true;
    drawRoll();
  });
  canvas.addEventListener('click', (e) => {
    if (!song) return;
    const rect = canvas.getBoundingClientRect();
    const i = noteAt(geometry(), e.clientX - rect.left, e.clientY - rect.top);
    if (i >= 0) {
      setCursor(song.order.indexOf(i));
      showLine(song.parsed.notes.line[i], false);
    }
  });
  rollScroll.addEventListener('scroll', () => drawRoll());

  // The keyboard: a cursor moves over the notes in time order.
  function setCursor(position) {
    if (!song || song.order.length === 0) return;
    position = Math.max(0, Math.min(song.order.length - 1, position));
    song.cursorPosition = position;
    const i = song.order[position];
    song.cursor = i;
    const n = song.parsed.notes;
    const g = geometry();
    const x = tickToX(g, n.start[i]);
    if (x < KEYS_WIDTH || x > g.width - 20) rollScroll.scrollLeft = Math.max(0, n.start[i] * g.scale - (g.width - KEYS_WIDTH) / 3);
    drawRoll();
    rollNote.textContent = 'Note ' + (position + 1) + ' of ' + song.order.length + ': track ' + n.track[i] + ', ' +
      noteName(n.key[i]) + ', ticks ' + n.start[i] + ' to ' + n.end[i] + '. ' + describe(i).replace(/\n/g, '; ');
  }

  roll.addEventListener('keydown', (e) => {
    if (!song) return;
    const n = song.parsed.notes;
    const at = song.cursorPosition === undefined ? -1 : song.cursorPosition;
    const step = (dir) => {
      // The nearest note in time order on another key, higher or lower.
      if (at < 0) return 0;
      const here = song.order[at];
      let best = -1, bestScore = Infinity;
      for (let j = 0; j < song.order.length; ++j) {
        const i = song.order[j];
        if ((n.key[i] - n.key[here]) * dir <= 0) continue;
        const score = Math.abs(n.start[i] - n.start[here]) * 1000 + Math.abs(n.key[i] - n.key[here]);
        if (score < bestScore) { bestScore = score; best = j; }
      }
      return best < 0 ? at : best;
    };
    let handled = true;
    switch (e.key) {
      case 'ArrowRight': setCursor(at + 1); break;
      case 'ArrowLeft': setCursor(at < 0 ? 0 : at - 1); break;
      case 'ArrowUp': setCursor(step(1)); break;
      case 'ArrowDown': setCursor(step(-1)); break;
      case 'Home': setCursor(0); break;
      case 'End': setCursor(song.order.length - 1); break;
      case 'PageDown': setCursor(at + 20); break;
      case 'PageUp': setCursor(at - 20); break;
      case 'Enter': case ' ':
        if (song.cursor >= 0) showLine(n.line[song.cursor], true);
        break;
      case '+': case '=': zoom(2); break;
      case '-': zoom(0.5); break;
      case 'Escape': song.cursor = -1; song.cursorPosition = undefined; rollNote.textContent = ''; drawRoll(); break;
      default: handled = false;
    }
    if (handled) e.preventDefault();
  });

  function zoom(factor) {
    if (!song) return;
    const g = geometry();
    const centreTick = (rollScroll.scrollLeft + (g.width - KEYS_WIDTH) / 2) / g.scale;
    song.zoom = factor === 0 ? 1 : Math.max(1, Math.min(4096, song.zoom * factor));
    const h = geometry();
    drawRoll();
    rollScroll.scrollLeft = Math.max(0, centreTick * h.scale - (h.width - KEYS_WIDTH) / 2);
    drawRoll();
  }
  $('zoom-in').addEventListener('click', () => zoom(2));
  $('zoom-out').addEventListener('click', () => zoom(0.5));
  $('zoom-fit').addEventListener('click', () => zoom(0));

  // --- Files in -------------------------------------------------------------------

  fileInput.addEventListener('change', () => {
    const files = [...fileInput.files];
    if (files.length > 0) convert(files);
    // The same file chosen again converts again.
    fileInput.value = '';
  });
  for (const type of ['dragenter', 'dragover']) {
    drop.addEventListener(type, (e) => {
      e.preventDefault();
      drop.classList.add('over');
    });
  }
  for (const type of ['dragleave', 'drop']) drop.addEventListener(type, () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    const files = [...(e.dataTransfer ? e.dataTransfer.files : [])];
    if (files.length > 0) convert(files);
  });
  // A file dropped anywhere else must not make the browser leave the page.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => e.preventDefault());

  // A switch changed: the files of the last batch are converted again.
  form.addEventListener('change', (e) => {
    if (e.target === fileInput) return;
    if (batch.length > 0) convert(batch.map((entry) => entry.file));
  });
  form.addEventListener('submit', (e) => e.preventDefault());
  cancelButton.addEventListener('click', stop);

  // The switches' help texts are the program's own: its help (zelk -?) gives
  // them once the module is loaded.
  function loadHelp() {
    const helpWorker = new Worker('worker.js');
    helpWorker.onmessage = (event) => {
      const m = event.data;
      if (m.type !== 'result') return;
      const text = decoder.decode(m.stdout).replace(/\r\n/g, '\n');
      for (const line of text.split('\n')) {
        const match = /^ {2}-(\S)\S*\s{2,}(.*)$/.exec(line);
        if (!match) continue;
        const span = form.querySelector('[data-help="' + match[1] + '"]');
        if (span) span.textContent = match[2];
      }
      const banner = text.split('\n')[0];
      if (banner) $('version').textContent = banner;
      app.dataset.help = 'loaded';
      helpWorker.terminate();
    };
    helpWorker.postMessage({ id: 0, args: ['-?'] });
  }
  loadHelp();
})();
