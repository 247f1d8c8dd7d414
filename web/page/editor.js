// Editing the score: the score view becomes a text box holding the score;
// Play plays what it says, read by the same reader as the program's score,
// a moment after the typing stops. The edited text downloads as a score (CR
// LF line ends, UTF-8) and, through the program, as a MIDI file; the
// program's diagnostic for it names the line that has no form.
import { parseScore } from '../score.js';
import { formatBytes, fileName } from './format.js';
import { LINE_HEIGHT } from './score-view.js';

// els: editButton, revertButton, editor (the text box), editStatus,
// downloadEdited, caretView, scoreView; hooks: score() the score shown
// (null: none), whole() whether the view holds all of it, retake(parsed)
// the roll and the player take the edited text, notes() how many notes the
// player has, compile(parts, scoreName) the program's way back (to-midi.js).
export function createEditor(els, hooks) {
  const { editButton, revertButton, editor, editStatus, downloadEdited, caretView, scoreView } = els;
  let editing = false;
  let editTimer = 0;
  let editedRead = '';  // the text the player and the roll have
  let editedUrl = null;
  // The edited text, compiled: its diagnostic, or the MIDI file it makes.
  let checked = null;  // {text, result}
  let checkGeneration = 0;

  const original = () => hooks.score().text.replace(/\r\n/g, '\n');
  const scoreName = () => fileName(hooks.score().path);
  // The edited text as a score's bytes: CR LF line ends, UTF-8.
  const parts = () => [new TextEncoder().encode(editor.value.replace(/\r?\n/g, '\r\n'))];

  function setEditing(on) {
    editing = on && !!hooks.score() && hooks.whole();
    editButton.setAttribute('aria-pressed', editing ? 'true' : 'false');
    editor.hidden = !editing;
    scoreView.hidden = editing;
    revertButton.hidden = !editing;
    downloadEdited.hidden = !editing;
    caretView.hidden = !editing;
    editStatus.textContent = '';
    if (editing) {
      editor.value = original();
      editedRead = editor.value;
      editor.focus();
      showEdited();
    } else {
      clearTimeout(editTimer);
    }
  }
  editButton.addEventListener('click', () => setEditing(!editing));
  revertButton.addEventListener('click', () => {
    editor.value = original();
    readEdited();
  });
  editor.addEventListener('input', () => {
    clearTimeout(editTimer);
    editTimer = setTimeout(readEdited, 400);
  });
  // Where the caret is, as the program's diagnostics count: line and column
  // from 1.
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
    hooks.retake(parseScore(editor.value));
    showEdited();
  }

  function showEdited() {
    if (editedUrl) URL.revokeObjectURL(editedUrl);
    const text = editor.value.replace(/\r?\n/g, '\r\n');
    editedUrl = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    const name = scoreName();
    downloadEdited.href = editedUrl;
    downloadEdited.download = name;
    downloadEdited.textContent = 'Download edited ' + name;
    const changed = editor.value !== original();
    editStatus.classList.remove('bad');
    editStatus.textContent = (changed ? 'Edited. ' : 'As the program wrote it. ') + 'Play plays the text above; ' +
      hooks.notes().toLocaleString('en') + ' notes.';
    checkEdited();
  }

  async function checkEdited() {
    const text = editor.value;
    const generation = ++checkGeneration;
    const result = await hooks.compile(parts(), scoreName());
    if (generation !== checkGeneration || !editing) return;
    checked = { text, result };
    const changed = text !== original();
    editStatus.classList.toggle('bad', !result.ok);
    editStatus.textContent = '';
    if (result.ok) {
      editStatus.textContent = (changed ? 'Edited. ' : 'As the program wrote it. ') + 'Play plays the text above (' +
        hooks.notes().toLocaleString('en') + ' notes); it compiles to a MIDI file of ' + formatBytes(result.size) + '.';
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

  // Selects line n (from 1) of the text box and scrolls it into sight; the
  // caret of someone typing stays where it is.
  function showLine(n, focus) {
    if (!focus && document.activeElement === editor) return;
    const place = editorLine(n);
    if (!place) return;
    const [from, to] = place;
    if (focus) editor.focus({ preventScroll: true });
    editor.setSelectionRange(from, to);
    editor.scrollTop = Math.max(0, (n - 1) * LINE_HEIGHT - editor.clientHeight / 3);
  }

  return {
    set: setEditing,
    editing: () => editing,
    text: () => editor.value,
    parts,
    // What was typed last, read at once.
    flush: readEdited,
    showLine,
    // The compiled result of the text, if the last check was of it.
    checkedFor: (text) => (checked && checked.text === text ? checked.result : null),
  };
}
