// One file's result on the page: the command, the exit status, standard
// error, the partial mark, the download of the score's exact bytes, Copy,
// the score view and the roll; on the root, once all of it is on the page,
// data-run, data-state and the timings.
import { stateOf } from './conversions.js';
import { formatBytes, fileName } from './format.js';

// The score view holds at most this much text; the download always holds
// the whole score.
const VIEW_LIMIT = 64 * 1024 * 1024;

// els: the elements of the result; hooks: scoreView (score-view.js),
// showStatus(), busy() (a file is being converted), setRoll(parsed,
// timeline) (the song of the roll and the player; null: none),
// stopEditing(), offerMidi(result) (Download MIDI for the result, or not),
// songShown() (a song with notes is on the page).
export function createResultView(els, hooks) {
  const { app, output, commandView, exitView, diagnosticBox, diagnosticView, diagnosticTitle, partialNote, download,
    copyButton, copied, scoreView, scoreInfo, scoreCut, scoreSection } = els;
  const decoder = new TextDecoder();
  let shown = null;  // the entry whose result is shown
  let downloadUrl = null;
  // The download's bytes, a copy of the score's, are made once the score
  // and the roll are on screen (the frame after), or when all of the score
  // is in the view if that comes first: the first frame does not wait for
  // the copy of megabytes.
  let makeDownload = null;
  const offerDownload = () => {
    const make = makeDownload;
    makeDownload = null;
    if (make) make();
  };
  let shownCount = 0;
  // The root's data-run and data-state change when all of a result is on
  // the page, its score text included.
  let shownComplete = false;

  function complete(entry) {
    if (entry !== shown) return;
    offerDownload();
    shownComplete = true;
    if (entry.timings && entry.timings.complete === undefined) {
      entry.timings.complete = Math.round(performance.now() - entry.started);
      app.dataset.timings = JSON.stringify(entry.timings);
    }
    app.dataset.run = String(++shownCount);
    if (!hooks.busy()) app.dataset.state = stateOf(entry);
    const r = entry.result;
    if (r.type === 'result' && r.roll && r.roll.count > 0) hooks.songShown();
  }

  function show(entry) {
    hooks.stopEditing();
    shown = entry;
    shownComplete = false;
    const r = entry.result;
    output.hidden = false;
    app.dataset.file = entry.name;
    app.dataset.command = entry.command;
    commandView.textContent = entry.command;
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = null;
    makeDownload = null;

    if (r.type !== 'result') {
      app.dataset.exit = '';
      exitView.textContent = '';
      diagnosticBox.hidden = false;
      diagnosticTitle.textContent = 'The page could not run the conversion';
      diagnosticView.textContent = r.message;
      partialNote.hidden = true;
      setScore(null, () => {});
      hooks.showStatus();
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
    hooks.showStatus();
  }

  // Calls done() when the score text is all in the view.
  function setScore(r, done) {
    const score = r && r.score;
    copyButton.hidden = !score;
    download.hidden = !score;
    hooks.offerMidi(r);
    scoreCut.hidden = true;
    if (!score) {
      download.removeAttribute('href');
      download.removeAttribute('download');
      hooks.scoreView.setText('', done);
      scoreInfo.textContent = '';
      scoreView.dataset.partial = 'false';
      scoreSection.hidden = true;
      hooks.setRoll(null);
      return;
    }
    const name = fileName(score.path);
    download.removeAttribute('href');
    makeDownload = () => {
      downloadUrl = URL.createObjectURL(new Blob(score.parts, { type: 'text/plain' }));
      download.href = downloadUrl;
    };
    requestAnimationFrame(() => setTimeout(offerDownload));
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
    hooks.scoreView.setText(text, done);
    scoreView.dataset.partial = r.status !== 0 ? 'true' : 'false';
    scoreInfo.textContent = '(' + name + ', ' + formatBytes(score.size) + ', CR LF line ends' +
      (score.encoding !== 'UTF-8' ? ', texts shown as ' + score.encoding : '') + ')';
    hooks.setRoll(r.roll, r.timeline);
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

  return {
    show,
    forget: () => { shown = null; },
    shown: () => shown,
    // The state of the result shown once all of it is on the page, else null.
    shownState: () => (shown && shown.result && shownComplete ? stateOf(shown) : null),
    // The score shown ({text, parts, path, size, encoding}), or null.
    score: () => (shown && shown.result && shown.result.score) || null,
    // Whether the view holds the whole score.
    whole: () => scoreCut.hidden,
    // The name of the file shown without its extension (song.mid: song).
    baseName: () => {
      const name = shown ? shown.name : 'score';
      const dot = name.lastIndexOf('.');
      return (dot > 0 ? name.slice(0, dot) : name).replace(/^.*\//, '');
    },
  };
}
