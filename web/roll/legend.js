// The legend: one line a track with notes, its colour, its name, what it
// plays and its notes; its box (checked: heard and drawn in full; cleared:
// muted) and a Solo button.
import { instruments } from './general-midi.js';

// Beyond this many tracks the legend starts folded.
const LEGEND_OPEN_LIMIT = 24;

// els: legend (the list), legendBox (the <details> around it),
// legendSummary; hooks: heard(track, on) a track's box changed,
// solo(track) its Solo pressed, unsolo() a pressed Solo pressed again.
export function createLegend({ legend, legendBox, legendSummary }, hooks) {
  let boxes = new Map();  // track -> its box, in the legend's order

  function clear() {
    legend.textContent = '';
    boxes = new Map();
  }

  // parsed: the score; withNotes: its tracks with notes; colours: track ->
  // colour.
  function make(parsed, withNotes, colours) {
    const playsOn = instruments(parsed);
    legendBox.hidden = withNotes.length === 0;
    legendBox.open = withNotes.length <= LEGEND_OPEN_LIMIT;
    legendSummary.textContent = 'Tracks (' + withNotes.length + ')';
    for (const t of withNotes) {
      const li = document.createElement('li');
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = true;
      box.dataset.track = String(t.number);
      box.addEventListener('change', () => hooks.heard(t.number, box.checked));
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = colours.get(t.number);
      // The track's name first; the score's track number after it, since
      // names often count from 1 where the score's first track is 1 and
      // its first track of notes 2.
      const text = t.name ? '“' + t.name + '”' : 'Track ' + t.number;
      const instrument = document.createElement('span');
      instrument.className = 'instrument';
      instrument.textContent = playsOn.get(t.number);
      li.dataset.instrument = playsOn.get(t.number);
      li.dataset.trackItem = String(t.number);
      label.append(box, swatch, ' ' + text + (t.name ? ' (track ' + t.number + ')' : '') + ', ', instrument, ': ' +
        t.notes.toLocaleString('en') + ' notes');
      const solo = document.createElement('button');
      solo.type = 'button';
      solo.className = 'solo';
      solo.textContent = 'Solo';
      solo.dataset.solo = String(t.number);
      solo.setAttribute('aria-label', 'Solo ' + text);
      solo.setAttribute('aria-pressed', 'false');
      // Pressed again, Solo lets every track be heard.
      solo.addEventListener('click', () => (solo.getAttribute('aria-pressed') === 'true' ? hooks.unsolo() : hooks.solo(t.number)));
      li.append(label, solo);
      legend.appendChild(li);
      boxes.set(t.number, box);
    }
  }

  // The boxes as the tracks muted say; a track's Solo is pressed while it
  // is the only one heard.
  function show(muted) {
    for (const [number, box] of boxes) box.checked = !muted.has(number);
    const heard = [...boxes.keys()].filter((t) => !muted.has(t));
    for (const button of legend.querySelectorAll('button.solo')) {
      button.setAttribute('aria-pressed', heard.length === 1 && boxes.size > 1 && String(heard[0]) === button.dataset.solo ? 'true' : 'false');
    }
  }

  // The swatches in new colours (track -> colour).
  function recolour(colours) {
    for (const [number, box] of boxes) box.nextSibling.style.background = colours.get(number);
  }

  return {
    clear,
    make,
    show,
    recolour,
    hide: () => { legendBox.hidden = true; },
    // The tracks in the legend, in its order.
    tracks: () => [...boxes.keys()],
  };
}
