// The page's control: files in, switches from the form, conversion in the
// worker (worker.js), the score, standard error, the download, the piano roll
// (roll.js) and the player (player.js) out.
import { createRoll } from './roll.js';
import { Player, renderBuffer, wavFile, songSeconds, TAIL_SECONDS, prefetchSoundfont } from './player.js';
import { barAndBeat, parseScore } from './score.js';

// seams: what a test that drives the page in a browser gives it to watch
// the player by: player(p) is given the player made, sent(event) each event
// it hands over (player.js). The page itself needs neither.
function startPage(seams = {}) {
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
  const rollSection = $('roll-section');
  const scoreSection = $('score-section');
  const playButton = $('play');
  const stopButton = $('stop');
  const rewindButton = $('rewind');
  const timeView = $('time');
  const seekSlider = $('seek');
  const speedSlider = $('speed');
  const speedView = $('speed-value');
  const followBox = $('follow');
  const positionView = $('position');
  const tempoView = $('tempo');
  const playerStatus = $('player-status');
  const loopBox = $('loop');
  const loopRangeView = $('loop-range');
  const loopClear = $('loop-clear');
  const transposeInput = $('transpose');
  const volumeSlider = $('volume');
  const volumeView = $('volume-value');
  const exportButton = $('export-wav');
  const wavProgress = $('wav-progress');
  const wavLink = $('wav-link');
  const wavStatus = $('wav-status');
  const editButton = $('edit');
  const revertButton = $('revert');
  const editor = $('score-edit');
  const editStatus = $('edit-status');
  const downloadEdited = $('download-edited');
  const downloadMidi = $('download-midi');
  const midiLink = $('midi-link');

  // The sample song, "Twinkle, Twinkle, Little Star" (examples/twinkle.mid).
  const SAMPLE = 'twinkle.mid';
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
        if (entry === shown) player.takeTimeline(entry.result.roll, m.timeline);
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
    if (entry.timings && entry.timings.complete === undefined) {
      entry.timings.complete = Math.round(performance.now() - entry.started);
      app.dataset.timings = JSON.stringify(entry.timings);
    }
    app.dataset.run = String(++shownCount);
    if (!running) app.dataset.state = stateOf(entry);
    const r = entry.result;
    if (r.type === 'result' && r.roll && r.roll.count > 0) prefetch();
  }

  // Once there is a song to play, the SoundFont (6 MB) comes in the
  // background, so that Play need not wait for it; its progress is shown
  // in the player's status line (data-soundfont on the root: loading,
  // loaded, failed).
  function prefetch() {
    if (app.dataset.soundfont === 'loading' || app.dataset.soundfont === 'loaded') return;
    app.dataset.soundfont = 'loading';
    prefetchSoundfont((loaded, total) => {
      if (app.dataset.soundfont !== 'loading' || player.playing) return;
      playerStatus.hidden = false;
      playerStatus.textContent = 'Fetching the SoundFont for the player: ' +
        (total ? Math.floor(loaded * 100 / total) + ' %' : formatBytes(loaded));
    }).then((ok) => {
      app.dataset.soundfont = ok ? 'loaded' : 'failed';
      if (/^Fetching the SoundFont/.test(playerStatus.textContent)) {
        playerStatus.textContent = ok ? '' : 'The SoundFont could not be fetched; Play tries again.';
        playerStatus.hidden = ok;
      }
    });
  }

  function show(entry) {
    setEditing(false);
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
      setScore(null, () => {});
      showStatus();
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
    // How long it took (ms from the file's turn): the conversion and the
    // reading of its notes in the worker, the result received, the score
    // and the roll on screen, all of the score in the view.
    const timed = entry.started !== undefined && !entry.timings;
    if (timed) {
      entry.timings = { convert: r.convertMs, read: r.readMs, received: Math.round(entry.received - entry.started) };
      app.dataset.timings = JSON.stringify(entry.timings);
    }
    setScore(r, () => complete(entry));
    // On screen: at the frame that draws it, the roll's included.
    if (timed) {
      requestAnimationFrame(() => {
        entry.timings.screen = Math.round(performance.now() - entry.started);
        app.dataset.timings = JSON.stringify(entry.timings);
      });
    }
    showStatus();
  }

  // The status line: the file shown, and while a batch runs the file being
  // converted; once it is done, how many of its files converted.
  function showStatus() {
    let text = shown ? resultText(shown) : '';
    if (running) {
      text = (text ? text + ' ' : '') + 'Converting ' + running.entry.name + '…';
    } else if (batch.length > 1) {
      const good = batch.filter((e) => e.result && stateOf(e) === 'done').length;
      text += ' ' + batch.length + ' files: ' + good + ' converted, ' + (batch.length - good) + ' not.';
    }
    status.textContent = text;
  }

  function resultText(entry) {
    const r = entry.result;
    if (r.type !== 'result') return entry.name + ': ' + r.message;
    const failed = r.status !== 0;
    const lines = r.score ? r.roll.lines - (r.score.text.endsWith('\n') ? 1 : 0) : 0;
    return entry.name + (failed ? ': failed, exit status ' + r.status : ': converted') +
      (r.score ? ', ' + lines.toLocaleString('en') + ' score lines, ' + r.roll.count.toLocaleString('en') + ' notes' : ', no score') +
      ' (' + (r.elapsed / 1000).toFixed(2) + ' s).';
  }

  // Calls done() when the score text is all in the view.
  function setScore(r, done) {
    const score = r && r.score;
    copyButton.hidden = !score;
    download.hidden = !score;
    downloadMidi.hidden = !score || r.status !== 0;
    midiLink.hidden = true;
    scoreCut.hidden = true;
    if (!score) {
      download.removeAttribute('href');
      download.removeAttribute('download');
      setScoreText('', done);
      scoreInfo.textContent = '';
      scoreView.dataset.partial = 'false';
      scoreSection.hidden = true;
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
    scoreSection.hidden = false;
    setScoreText(text, done);
    scoreView.dataset.partial = r.status !== 0 ? 'true' : 'false';
    scoreInfo.textContent = '(' + name + ', ' + formatBytes(score.size) + ', CR LF line ends' +
      (score.encoding !== 'UTF-8' ? ', texts shown as ' + score.encoding : '') + ')';
    setRoll(r.roll, r.timeline);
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
  // Blocks stand in groups of up to GROUP_BLOCKS, each group laid out only
  // when in sight too: the browser then looks at a few hundred groups, not
  // at the ten thousand blocks of a 64 MB score, whenever the page changes
  // (the player's time, ten times a second).
  const GROUP_BLOCKS = 64;
  let blocks = [];  // the blocks in order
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
    scoreView.textContent = '';
    blocks = [];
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
    // The first slice, a few blocks (more than a screenful), goes into the
    // view at once, and so does the second; the others gather out of the
    // document (where adding to them costs no layout) and join it last.
    let rest = null;
    let slices = 0;
    let group = null, groupHeight = 0;
    const slice = () => {
      if (generation !== textGeneration) return;
      const direct = slices < 2;
      const fragment = direct ? document.createDocumentFragment() : rest;
      let finished = false;
      for (let made = 0; made < (slices === 0 ? 4 : SLICE_BLOCKS) && !finished; ++made) {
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
        lines.textContent = (finished ? text.slice(from) : body.slice(from, to)).replace(/\r\n/g, '\n');
        block.append(numbers, lines);
        if (!group || group.parentNode !== fragment || group.childElementCount === GROUP_BLOCKS) {
          group = document.createElement('div');
          group.className = 'group';
          groupHeight = 0;
          fragment.appendChild(group);
        }
        group.appendChild(block);
        groupHeight += count * LINE_HEIGHT;
        group.style.containIntrinsicBlockSize = groupHeight + 'px';
        blocks.push(block);
        line += count;
        from = to;
      }
      if (direct || finished) {
        scoreView.appendChild(fragment);
        lineCount = line - 1;
        scoreView.dataset.lines = String(lineCount);
      }
      ++slices;
      if (finished) {
        done();
      } else {
        if (rest === null && !(slices < 2)) rest = document.createDocumentFragment();
        later(slice);
      }
    };
    slice();
  }

  // Selects line n (from 1) of the score view and scrolls it into sight.
  function showLine(n, focus) {
    if (editing) {
      // The caret of someone typing stays where it is.
      if (!focus && document.activeElement === editor) return;
      const place = editorLine(n);
      if (!place) return;
      const [from, to] = place;
      if (focus) editor.focus({ preventScroll: true });
      editor.setSelectionRange(from, to);
      editor.scrollTop = Math.max(0, (n - 1) * LINE_HEIGHT - editor.clientHeight / 3);
      return;
    }
    if (n < 1 || n > lineCount) return;
    const index = Math.floor((n - 1) / BLOCK_LINES);
    const block = blocks[index];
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

  // --- The piano roll and the player ---------------------------------------------

  const roll = createRoll({
    roll: $('roll'), rollScroll: $('roll-scroll'), rollSpacer: $('roll-spacer'), canvas: $('roll-canvas'),
    tip: $('roll-tip'), rollNote: $('roll-note'), legend: $('legend'), legendBox: $('legend-box'),
    legendSummary: $('legend-summary'), zoomIn: $('zoom-in'), zoomOut: $('zoom-out'), zoomFit: $('zoom-fit'),
  }, {
    scoreText: () => (editing ? editor.value : shown.result.score.text),
    showLine,
    seek: (tick) => player.seek(tick),
    mutedChanged: (muted) => player.setMuted(muted),
    followChanged: (on) => { followBox.checked = on; },
    sound: (key) => player.sound(key, keyboardProgram()),
    loopChosen: (from, to) => {
      loopRange = { from, to };
      loopBox.checked = true;
      applyLoop();
      // Paused, the song goes to the range's start, to be played from there.
      if (!player.playing) player.seek(from);
    },
  });
  $('legend-all').addEventListener('click', () => roll.all());
  $('legend-none').addEventListener('click', () => roll.none());

  let playing = null;  // the parsed score the player has
  let followedLine = 0;
  const player = new Player({
    state: (on) => {
      app.dataset.playing = on ? 'true' : 'false';
      playButton.textContent = on ? 'Pause' : 'Play';
    },
    position: (tick) => showPosition(tick),
    loading: (text) => {
      playerStatus.textContent = text;
      playerStatus.hidden = text === '';
    },
    error: (message) => {
      playerStatus.hidden = false;
      playerStatus.textContent = 'The player could not start: ' + message;
    },
    sent: seams.sent,
  });
  if (seams.player) seams.player(player);

  // m:ss, or h:mm:ss.
  function clock(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    const mm = Math.floor(s / 60) % 60, ss = String(s % 60).padStart(2, '0');
    return s >= 3600 ? Math.floor(s / 3600) + ':' + String(mm).padStart(2, '0') + ':' + ss : mm + ':' + ss;
  }

  // What the slider says to a screen reader: the time, not ticks.
  function sliderText(tick) {
    const [bar, beat] = barAndBeat(playing, tick);
    return clock(player.secondsAt(tick)) + ' of ' + clock(player.duration()) + ', bar ' + bar + ', beat ' + beat;
  }

  let seeking = false;  // the slider is being moved while the song plays
  function showPosition(tick) {
    tick = Math.round(tick);
    app.dataset.position = String(tick);
    if (!playing) {
      positionView.textContent = '';
      tempoView.textContent = '';
      timeView.textContent = '0:00 / 0:00';
      return;
    }
    timeView.textContent = clock(player.secondsAt(tick)) + ' / ' + clock(player.duration());
    const [bar, beat] = barAndBeat(playing, tick);
    if (!seeking) {
      seekSlider.value = String(tick);
      seekSlider.setAttribute('aria-valuetext', sliderText(tick));
    }
    positionView.textContent = 'Bar ' + bar + ', beat ' + beat;
    tempoView.textContent = '♩ = ' + player.tempoAt(tick).toFixed(1).replace(/\.0$/, '');
    roll.setPlayhead(tick, player.playing);
    if (player.playing && roll.following()) followScore(tick);
  }

  // The score view follows the line of the last note begun.
  function followScore(tick) {
    const n = playing.notes;
    const order = roll.order();
    const lo = roll.begunBy(tick);
    if (lo === 0) return;
    const line = n.line[order[lo - 1]];
    if (line !== followedLine) {
      followedLine = line;
      showLine(line, false);
    }
  }

  // timeline: the worker's columns of the song's events in time order, if
  // it made them.
  function setRoll(parsed, timeline) {
    rollSection.hidden = !parsed;
    roll.set(parsed);
    playing = parsed;
    followedLine = 0;
    seekSlider.max = String(parsed ? parsed.end : 0);
    // The slider's arrow keys move by a beat; it says where it is in time.
    seekSlider.step = String(parsed && parsed.division > 0 ? parsed.division : 1);
    player.setSong(parsed, timeline);
    loopRange = null;
    applyLoop();
    const none = !parsed || parsed.count === 0;
    for (const control of [playButton, stopButton, rewindButton, seekSlider, exportButton]) control.disabled = none;
  }

  // --- Loop, transpose, volume, the WAV file ------------------------------------

  let loopRange = null;  // a range chosen on the ruler, {from, to} in ticks
  function applyLoop() {
    const on = loopBox.checked && playing && playing.end > 0;
    const range = on ? loopRange || { from: 0, to: playing.end } : null;
    player.setLoop(range);
    roll.setLoop(on && loopRange ? loopRange : null);
    loopClear.hidden = !loopRange;
    if (!loopRange || !playing) {
      loopRangeView.textContent = 'the whole song';
    } else {
      const [fromBar, fromBeat] = barAndBeat(playing, loopRange.from);
      const [toBar, toBeat] = barAndBeat(playing, loopRange.to);
      loopRangeView.textContent = 'bar ' + fromBar + ' beat ' + fromBeat + ' to bar ' + toBar + ' beat ' + toBeat +
        ' (' + clock(player.secondsAt(loopRange.from)) + ' to ' + clock(player.secondsAt(loopRange.to)) + ')';
    }
  }
  loopBox.addEventListener('change', applyLoop);
  loopClear.addEventListener('click', () => {
    loopRange = null;
    applyLoop();
  });
  const semitones = () => Math.max(-24, Math.min(24, Math.round(Number(transposeInput.value) || 0)));
  transposeInput.addEventListener('change', () => {
    transposeInput.value = String(semitones());
    player.setTranspose(semitones());
  });
  transposeInput.addEventListener('input', () => {
    if (transposeInput.value !== '' && transposeInput.validity.valid) player.setTranspose(semitones());
  });
  volumeSlider.addEventListener('input', () => {
    const v = Number(volumeSlider.value);
    volumeView.textContent = v + ' %';
    volumeSlider.setAttribute('aria-valuetext', v + ' %');
    player.setVolume(v / 100);
  });

  // Web MIDI: where the browser offers it, the song can go to a MIDI device
  // instead of the page's synthesizer. The browser asks the user first, so
  // the devices are asked for only when the button is pressed.
  const midiButton = $('midi-devices');
  const midiSelect = $('midi-out');
  const midiLabel = $('midi-out-label');
  let midiAccess = null;
  midiButton.hidden = typeof navigator.requestMIDIAccess !== 'function';
  function listOutputs() {
    const chosen = midiSelect.value;
    while (midiSelect.options.length > 1) midiSelect.remove(1);
    for (const output of midiAccess.outputs.values()) midiSelect.add(new Option(output.name || output.id, output.id));
    midiSelect.value = [...midiSelect.options].some((o) => o.value === chosen) ? chosen : '';
    if (midiSelect.value !== chosen) player.setOutput(null);
    wavStatus.textContent = midiAccess.outputs.size === 0 ? 'No MIDI output device is connected.' : '';
  }
  midiButton.addEventListener('click', async () => {
    try {
      midiAccess = await navigator.requestMIDIAccess({ sysex: false });
    } catch (e) {
      wavStatus.textContent = 'The browser gave no MIDI devices: ' + (e && e.message ? e.message : e);
      return;
    }
    midiAccess.onstatechange = listOutputs;
    listOutputs();
    midiButton.hidden = true;
    midiSelect.hidden = false;
    midiLabel.hidden = false;
  });
  midiSelect.addEventListener('change', () => {
    player.setOutput((midiAccess && midiAccess.outputs.get(midiSelect.value)) || null);
  });

  // The song as heard (the tracks muted, the transposition, the volume;
  // at the speed it was written), rendered offline into a WAV file.
  let wavUrl = null;
  let rendering = false;
  exportButton.addEventListener('click', async () => {
    if (editing) readEdited();
    if (!playing || rendering) return;
    rendering = true;
    exportButton.disabled = true;
    wavLink.hidden = true;
    if (wavUrl) URL.revokeObjectURL(wavUrl);
    wavUrl = null;
    wavProgress.hidden = false;
    wavProgress.value = 0;
    const song = playing;
    const seconds = songSeconds(song) + TAIL_SECONDS;
    wavStatus.textContent = 'Rendering ' + clock(seconds) + ' of sound…';
    try {
      const buffer = await renderBuffer(song, seconds, 44100, {
        transpose: semitones(), volume: Number(volumeSlider.value) / 100, muted: new Set(roll.muted),
        progress: (f) => {
          wavProgress.value = f;
          wavStatus.textContent = 'Rendering: ' + Math.floor(f * 100) + ' %';
        },
      });
      if (song !== playing) {
        wavStatus.textContent = '';
        return;
      }
      const blob = wavFile(buffer);
      wavUrl = URL.createObjectURL(blob);
      const name = baseName() + '.wav';
      wavLink.href = wavUrl;
      wavLink.download = name;
      wavLink.textContent = 'Save ' + name;
      wavLink.hidden = false;
      wavStatus.textContent = name + ': ' + clock(seconds) + ', ' + formatBytes(blob.size) + '.';
      wavLink.click();
    } catch (e) {
      wavStatus.textContent = 'The WAV file could not be made: ' + (e && e.message ? e.message : e);
    } finally {
      rendering = false;
      wavProgress.hidden = true;
      exportButton.disabled = !playing || playing.count === 0;
    }
  });

  // The name of the file shown without its extension (song.mid: song).
  function baseName() {
    const name = shown ? shown.name : 'score';
    const dot = name.lastIndexOf('.');
    return (dot > 0 ? name.slice(0, dot) : name).replace(/^.*\//, '');
  }

  // The program the keyboard's keys sound in: the first program of the first
  // track heard that is not on the drums' channel.
  function keyboardProgram() {
    if (!playing) return 0;
    const n = playing.notes, e = playing.events;
    for (let i = 0; i < playing.count; ++i) {
      if (roll.muted.has(n.track[i]) || n.channel[i] === 9) continue;
      for (let j = 0; j < playing.eventCount; ++j) if (e.track[j] === n.track[i] && e.kind[j] === 0xc0) return e.a[j];
      return 0;
    }
    return 0;
  }

  // --- Editing the score -----------------------------------------------------------
  //
  // The score view becomes a text box holding the score; Play plays what it
  // says, read by the same reader as the program's score, a moment after
  // the typing stops. The edited text downloads as a score (CR LF line
  // ends, UTF-8) and, through the program, as a MIDI file.

  let editing = false;
  let editTimer = 0;
  let editedRead = '';  // the text the player and the roll have

  function setEditing(on) {
    editing = on && !!(shown && shown.result && shown.result.score) && scoreCut.hidden;
    editButton.setAttribute('aria-pressed', editing ? 'true' : 'false');
    editor.hidden = !editing;
    scoreView.hidden = editing;
    revertButton.hidden = !editing;
    downloadEdited.hidden = !editing;
    $('edit-caret').hidden = !editing;
    editStatus.textContent = '';
    if (editing) {
      editor.value = shown.result.score.text.replace(/\r\n/g, '\n');
      editedRead = editor.value;
      editor.focus();
      showEdited();
    } else {
      clearTimeout(editTimer);
    }
  }
  editButton.addEventListener('click', () => setEditing(!editing));
  revertButton.addEventListener('click', () => {
    editor.value = shown.result.score.text.replace(/\r\n/g, '\n');
    readEdited();
  });
  editor.addEventListener('input', () => {
    clearTimeout(editTimer);
    editTimer = setTimeout(readEdited, 400);
  });
  // Where the caret is, as the program's diagnostics count: line and column
  // from 1.
  const caretView = $('edit-caret');
  const showCaret = () => {
    const at = editor.selectionStart;
    const before = editor.value.slice(0, at);
    const line = before.split('\n').length;
    caretView.textContent = 'Line ' + line + ', column ' + (at - before.lastIndexOf('\n'));
  };
  for (const type of ['keyup', 'click', 'select', 'input', 'focus']) editor.addEventListener(type, showCaret);

  // The edited text read again: the roll and the player take it, the song
  // going on from where it was.
  function readEdited() {
    clearTimeout(editTimer);
    if (!editing || editor.value === editedRead) return;
    editedRead = editor.value;
    const wasPlaying = player.playing;
    const tick = player.position();
    const parsed = parseScore(editor.value);
    const heard = new Set(roll.muted);
    const range = loopRange;
    setRoll(parsed);
    if (range && range.to <= parsed.end) {
      loopRange = range;
      applyLoop();
    }
    // The tracks muted stay muted.
    if (heard.size > 0) roll.setOnly(parsed.tracks.filter((t) => !heard.has(t.number)).map((t) => t.number));
    player.seek(Math.min(tick, parsed.end));
    if (wasPlaying) player.play();
    showEdited();
  }

  let editedUrl = null;
  function showEdited() {
    if (editedUrl) URL.revokeObjectURL(editedUrl);
    const text = editor.value.replace(/\r?\n/g, '\r\n');
    editedUrl = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    const name = shown.result.score.path.slice(shown.result.score.path.lastIndexOf('/') + 1);
    downloadEdited.href = editedUrl;
    downloadEdited.download = name;
    downloadEdited.textContent = 'Download edited ' + name;
    const changed = editor.value !== shown.result.score.text.replace(/\r\n/g, '\n');
    editStatus.classList.remove('bad');
    editStatus.textContent = (changed ? 'Edited. ' : 'As the program wrote it. ') + 'Play plays the text above; ' +
      playing.count.toLocaleString('en') + ' notes.';
    checkEdited();
  }

  // --- MIDI from a score: the program's way back (zelk --to-midi) ----------------
  //
  // The program itself, in a worker of its own, compiles a score into a
  // MIDI file: the score shown (its exact bytes) for "Download MIDI", and
  // the edited text a moment after each change, so that a line of no form
  // is named (the program's diagnostic: the score, the line, the column,
  // what was expected) and "Download MIDI" gives the edited song.
  let compiler = null;
  let compileJob = 0;
  const compiling = new Map();  // job id -> resolve
  function compile(parts, scoreName) {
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
  }

  const shownScoreName = () => shown.result.score.path.slice(shown.result.score.path.lastIndexOf('/') + 1);
  const editedParts = () => [new TextEncoder().encode(editor.value.replace(/\r?\n/g, '\r\n'))];

  // The edited text, compiled: its diagnostic, or the MIDI file it makes.
  let checked = null;  // {text, result}
  let checkGeneration = 0;
  async function checkEdited() {
    const text = editor.value;
    const generation = ++checkGeneration;
    const result = await compile(editedParts(), shownScoreName());
    if (generation !== checkGeneration || !editing) return;
    checked = { text, result };
    const changed = text !== shown.result.score.text.replace(/\r\n/g, '\n');
    editStatus.classList.toggle('bad', !result.ok);
    editStatus.textContent = '';
    if (result.ok) {
      editStatus.textContent = (changed ? 'Edited. ' : 'As the program wrote it. ') + 'Play plays the text above (' +
        playing.count.toLocaleString('en') + ' notes); it compiles to a MIDI file of ' + formatBytes(result.size) + '.';
      return;
    }
    // The program's diagnostic; where it names a line and a column, a button
    // shows that place in the text.
    editStatus.append(result.message);
    const place = /:(\d+):(\d+): /.exec(result.message);
    if (place) {
      const go = document.createElement('button');
      go.type = 'button';
      go.dataset.role = 'show-error';
      go.textContent = 'Show line ' + place[1] + ', column ' + place[2];
      go.addEventListener('click', () => showPlace(Number(place[1]), Number(place[2])));
      editStatus.append(' ', go);
    }
  }

  // Where line n (from 1) of the text box stands: [from, to] offsets, its
  // line end left out; null past the last line.
  function editorLine(n) {
    const text = editor.value;
    let from = 0;
    for (let i = 1; i < n && from >= 0; ++i) from = text.indexOf('\n', from) + 1;
    if (from < 0 || (n > 1 && from === 0)) return null;
    const to = text.indexOf('\n', from);
    return [from, to < 0 ? text.length : to];
  }

  // Puts the text box's caret at line and column (from 1).
  function showPlace(line, column) {
    const place = editorLine(line);
    if (!place) return;
    const [from, end] = place;
    const at = Math.min(end, from + column - 1);
    editor.focus({ preventScroll: true });
    editor.setSelectionRange(at, Math.max(at, Math.min(end, at + 1)));
    editor.scrollTop = Math.max(0, (line - 1) * LINE_HEIGHT - editor.clientHeight / 3);
  }

  // Download MIDI: the edited text while editing, else the score shown.
  let midiUrl = null;
  downloadMidi.addEventListener('click', async () => {
    if (!shown || !shown.result || !shown.result.score) return;
    if (editing) readEdited();
    downloadMidi.disabled = true;
    midiLink.hidden = true;
    const text = editing ? editor.value : null;
    const result = editing && checked && checked.text === text ? checked.result
      : await compile(editing ? editedParts() : shown.result.score.parts, shownScoreName());
    downloadMidi.disabled = false;
    if (midiUrl) URL.revokeObjectURL(midiUrl);
    midiUrl = null;
    if (!result.ok) {
      editStatus.classList.add('bad');
      editStatus.textContent = 'No MIDI file: ' + result.message;
      return;
    }
    midiUrl = URL.createObjectURL(result.midi);
    const name = baseName() + (editing ? '-edited' : '') + '.mid';
    midiLink.href = midiUrl;
    midiLink.download = name;
    midiLink.textContent = 'Save ' + name;
    midiLink.hidden = false;
    midiLink.click();
  });

  playButton.addEventListener('click', () => {
    // Play takes what was typed last, even within the moment.
    if (editing) readEdited();
    player.toggle();
  });
  stopButton.addEventListener('click', () => player.stop());
  rewindButton.addEventListener('click', () => player.rewind());
  // While the song plays, the slider shows where it would go and goes there
  // when let go; otherwise the cursor follows it at once.
  seekSlider.addEventListener('input', () => {
    const tick = Number(seekSlider.value);
    if (playing) seekSlider.setAttribute('aria-valuetext', sliderText(tick));
    if (player.playing) {
      seeking = true;
      timeView.textContent = clock(player.secondsAt(tick)) + ' / ' + clock(player.duration());
    } else {
      player.seek(tick);
    }
  });
  seekSlider.addEventListener('change', () => {
    seeking = false;
    player.seek(Number(seekSlider.value));
  });
  speedSlider.addEventListener('input', () => {
    const speed = Number(speedSlider.value);
    speedView.textContent = speed.toFixed(2) + '×';
    player.setSpeed(speed);
  });
  followBox.addEventListener('change', () => roll.setFollow(followBox.checked));
  // The space bar plays and pauses, but where it has a meaning of its own.
  document.addEventListener('keydown', (e) => {
    if (e.key !== ' ' || e.ctrlKey || e.altKey || e.metaKey || !playing || playButton.disabled) return;
    const t = e.target;
    if (t instanceof HTMLElement && (t.closest('input, select, textarea, button, a, [contenteditable]'))) return;
    e.preventDefault();
    player.toggle();
  });

  // --- Files in -------------------------------------------------------------------

  fileInput.addEventListener('change', () => {
    const files = [...fileInput.files];
    if (files.length > 0) convert(files);
    // The same file chosen again converts again.
    fileInput.value = '';
  });
  // The whole page takes files dropped on it: while they are dragged over
  // it, it says so over everything.
  const dropOverlay = $('drop-overlay');
  let dragDepth = 0;
  const carriesFiles = (e) => e.dataTransfer && [...e.dataTransfer.types].includes('Files');
  const dragEnded = () => {
    dragDepth = 0;
    dropOverlay.hidden = true;
    drop.classList.remove('over');
  };
  window.addEventListener('dragenter', (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    ++dragDepth;
    dropOverlay.hidden = false;
    drop.classList.add('over');
  });
  window.addEventListener('dragleave', () => {
    if (dragDepth > 0 && --dragDepth === 0) dragEnded();
  });
  // A file dropped anywhere must not make the browser leave the page.
  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = carriesFiles(e) ? 'copy' : 'none';
  });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    dragEnded();
    const files = [...(e.dataTransfer ? e.dataTransfer.files : [])];
    if (files.length > 0) convert(files);
  });

  // The sample song: a file of the project's own, converted as if chosen.
  const sampleButton = $('sample');
  sampleButton.addEventListener('click', async () => {
    try {
      const r = await fetch(SAMPLE);
      if (!r.ok) throw new Error(r.status + ' ' + r.statusText);
      const name = SAMPLE.slice(SAMPLE.lastIndexOf('/') + 1);
      convert([new File([await r.arrayBuffer()], name, { type: 'audio/midi' })]);
    } catch (e) {
      status.textContent = 'The sample song could not be loaded: ' + (e && e.message ? e.message : e);
    }
  });

  // A switch changed: the files of the last batch are converted again.
  form.addEventListener('change', (e) => {
    if (e.target === fileInput) return;
    if (batch.length > 0) convert(batch.map((entry) => entry.file));
  });
  form.addEventListener('submit', (e) => e.preventDefault());
  cancelButton.addEventListener('click', stop);

  // The switches' help texts are the program's own: its help (zelk -?) gives
  // them once the module is loaded.
  // The footer's version is what zelk --version prints.
  function loadHelp() {
    const helpWorker = new Worker('worker.js', { type: 'module' });
    helpWorker.onmessage = (event) => {
      const m = event.data;
      if (m.type !== 'result') return;
      const text = decoder.decode(m.stdout).replace(/\r\n/g, '\n');
      if (m.id === 1) {
        $('version').textContent = text.trim();
        app.dataset.help = 'loaded';
        helpWorker.terminate();
        return;
      }
      for (const line of text.split('\n')) {
        const match = /^ {2}-(\S)\S*\s{2,}(.*)$/.exec(line);
        if (!match) continue;
        const span = form.querySelector('[data-help="' + match[1] + '"]');
        if (span) span.textContent = match[2];
      }
      helpWorker.postMessage({ id: 1, args: ['--version'] });
    };
    helpWorker.postMessage({ id: 0, args: ['-?'] });
  }
  loadHelp();
}

// A test gives its seams as window.zelkSeams before the page loads.
startPage(window.zelkSeams);
