// The page: files in, switches from the form, conversion in the worker
// (worker.js), the score, standard error, the download, the piano roll
// (roll.js) and the player (player.js) out. Each part is a module of page/,
// made here over its elements and the calls it makes on the others: the
// batch of files and the status line (conversions.js), one file's result
// (result-view.js), the score's text (score-view.js), the song in the roll
// and the player (playing.js), the sound as heard and the WAV file
// (sound-out.js), the editor (editor.js), MIDI from a score (to-midi.js),
// files in (files-in.js), the program's help texts (help.js).
import { createConversions } from './page/conversions.js';
import { createResultView } from './page/result-view.js';
import { createScoreView } from './page/score-view.js';
import { createPlaying } from './page/playing.js';
import { createSoundOut } from './page/sound-out.js';
import { createEditor } from './page/editor.js';
import { createCompiler, createMidiDownload } from './page/to-midi.js';
import { attachFilesIn } from './page/files-in.js';
import { loadHelp } from './page/help.js';

// seams: what a test that drives the page in a browser gives it to watch
// the player by: player(p) is given the player made, sent(event) each event
// it hands over (player.js). The page itself needs neither.
function startPage(seams = {}) {
  const $ = (id) => document.getElementById(id);
  const app = $('app');
  const form = $('controls');
  const fileInput = $('file');
  const status = $('status');
  const editStatus = $('edit-status');
  const exportButton = $('export-wav');

  // The parts call one another only once the page runs: each is made
  // before anything can happen on the page.
  let conversions = null, result = null, editor = null, midi = null;
  const scoreView = createScoreView($('score'));
  // A line of the score: in the text box while editing, else in the view.
  const showLine = (n, focus) => (editor.editing() ? editor.showLine(n, focus) : scoreView.showLine(n, focus));
  const compile = createCompiler();

  const playing = createPlaying({
    app, rollSection: $('roll-section'), playButton: $('play'), stopButton: $('stop'), rewindButton: $('rewind'),
    timeView: $('time'), seekSlider: $('seek'), speedSlider: $('speed'), speedView: $('speed-value'),
    followBox: $('follow'), positionView: $('position'), tempoView: $('tempo'), playerStatus: $('player-status'),
    loopBox: $('loop'), loopRangeView: $('loop-range'), loopClear: $('loop-clear'), exportButton,
    legendAll: $('legend-all'), legendNone: $('legend-none'),
    roll: {
      roll: $('roll'), rollScroll: $('roll-scroll'), rollSpacer: $('roll-spacer'), canvas: $('roll-canvas'),
      tip: $('roll-tip'), rollNote: $('roll-note'), legend: $('legend'), legendBox: $('legend-box'),
      legendSummary: $('legend-summary'), zoomIn: $('zoom-in'), zoomOut: $('zoom-out'), zoomFit: $('zoom-fit'),
    },
  }, {
    scoreText: () => (editor.editing() ? editor.text() : result.score().text),
    showLine,
    flush: () => editor.flush(),
  }, seams);

  editor = createEditor({
    editButton: $('edit'), revertButton: $('revert'), editor: $('score-edit'), editStatus,
    downloadEdited: $('download-edited'), caretView: $('edit-caret'), scoreView: $('score'),
  }, {
    score: () => result.score(),
    whole: () => result.whole(),
    retake: playing.retake,
    notes: () => playing.song().count,
    compile,
  });

  midi = createMidiDownload({ downloadMidi: $('download-midi'), midiLink: $('midi-link'), editStatus }, {
    score: () => result.score(),
    editor,
    compile,
    baseName: () => result.baseName(),
  });

  result = createResultView({
    app, output: $('output'), commandView: $('command'), exitView: $('exit'), diagnosticBox: $('diagnostic-box'),
    diagnosticView: $('diagnostic'), diagnosticTitle: $('diagnostic-title'), partialNote: $('partial'),
    download: $('download'), copyButton: $('copy'), copied: $('copied'), scoreView: $('score'),
    scoreInfo: $('score-info'), scoreCut: $('score-cut'), scoreSection: $('score-section'),
  }, {
    scoreView,
    showStatus: () => conversions.showStatus(),
    busy: () => conversions.busy(),
    setRoll: playing.setSong,
    stopEditing: () => editor.set(false),
    offerMidi: (r) => midi.offer(r),
    songShown: playing.prefetch,
  });

  conversions = createConversions({
    app, form, fileInput, status, progressBar: $('progress'), cancelButton: $('cancel'), fileList: $('files'),
  }, {
    show: result.show,
    forget: result.forget,
    shown: result.shown,
    shownState: result.shownState,
    timeline: (entry) => {
      if (entry === result.shown()) playing.takeTimeline(entry.result.roll, entry.result.timeline);
    },
  });

  createSoundOut({
    transposeInput: $('transpose'), volumeSlider: $('volume'), volumeView: $('volume-value'), exportButton,
    wavProgress: $('wav-progress'), wavLink: $('wav-link'), wavStatus: $('wav-status'),
    midiButton: $('midi-devices'), midiSelect: $('midi-out'), midiLabel: $('midi-out-label'),
  }, {
    player: playing.player,
    song: playing.song,
    muted: playing.muted,
    flush: () => editor.flush(),
    baseName: () => result.baseName(),
  });

  attachFilesIn({ fileInput, drop: $('drop'), dropOverlay: $('drop-overlay'), sampleButton: $('sample'), status },
    (files) => conversions.convert(files));

  loadHelp(form, $('version'), app);
}

// A test gives its seams as window.zelkSeams before the page loads.
startPage(window.zelkSeams);
