// What the mouse, a pen, a touch screen and the keyboard do on the roll:
// hover and click a note, click a key of the keyboard or the ruler, zoom
// with the wheel, drag to pan or, along the ruler, to choose a range to
// loop; the arrow keys move a cursor from note to note.
import { BAR_HEIGHT } from './geometry.js';

// els: roll (the focusable box), canvas, rollScroll (the scrolling box);
// view: the roll's own calls (roll.js): song(), geometry(), noteAt(g, x,
// y), setHover(i), showTip(i, x, y), hideTip(), sound(key), seek(tick),
// select(i) (a note clicked), draw(), zoom(factor, at), setLoop(range),
// loopChosen(from, to), scrollTo(left), following(), setFollow(on),
// cursor() (its place in time order, -1: none, and its note), setCursor(
// place), clearCursor(), showLine(n, focus).
export function attachInput({ roll, canvas, rollScroll }, view) {
  canvas.addEventListener('mousemove', (e) => {
    if (!view.song()) return;
    const rect = canvas.getBoundingClientRect();
    const i = view.noteAt(view.geometry(), e.clientX - rect.left, e.clientY - rect.top);
    view.setHover(i);
    const box = roll.getBoundingClientRect();
    view.showTip(i, e.clientX - box.left, e.clientY - box.top);
  });
  canvas.addEventListener('mouseleave', () => {
    if (!view.song()) return;
    view.hideTip();
    view.setHover(-1, true);
  });
  canvas.addEventListener('click', (e) => {
    const song = view.song();
    if (!song) return;
    if (dragged) {
      dragged = false;
      return;
    }
    const rect = canvas.getBoundingClientRect();
    const g = view.geometry();
    const x = e.clientX - rect.left;
    const y = e.clientY - rect.top;
    // The keyboard: the key sounds.
    if (x < g.keys && y >= BAR_HEIGHT) {
      const key = song.high - Math.floor((y - BAR_HEIGHT) / g.rowHeight);
      if (key >= song.low && key <= song.high) view.sound(key);
      return;
    }
    // The ruler: the player goes to that tick.
    if (e.clientY - rect.top < BAR_HEIGHT && x >= g.keys) {
      view.seek(Math.max(0, Math.min(song.parsed.end, (x - g.keys + rollScroll.scrollLeft) / g.scale)));
      return;
    }
    const i = view.noteAt(view.geometry(), e.clientX - rect.left, e.clientY - rect.top);
    if (i >= 0) view.select(i);
  });
  rollScroll.addEventListener('scroll', () => view.draw());

  // Zoom with the wheel and the modifier browsers zoom with (Ctrl, which a
  // trackpad's pinch sends too; Cmd on a Mac), about the tick under the
  // pointer; the wheel alone scrolls the page as ever.
  canvas.addEventListener('wheel', (e) => {
    if (!view.song() || !(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    const lines = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1;
    view.zoom(Math.exp(-e.deltaY * lines * 0.003), e.clientX - canvas.getBoundingClientRect().left);
  }, { passive: false });

  // Drag the notes with the mouse (or a pen) to pan; a drag stops the view
  // following the player. Touch screens pan the roll by scrolling it.
  let drag = null;
  let dragged = false;
  // Along the ruler a drag chooses the range to loop instead.
  const tickAtX = (clientX) => {
    const g = view.geometry();
    const x = clientX - canvas.getBoundingClientRect().left;
    return Math.max(0, Math.min(view.song().parsed.end, Math.round((x - g.keys + rollScroll.scrollLeft) / g.scale)));
  };
  canvas.addEventListener('pointerdown', (e) => {
    if (!view.song() || e.button !== 0) return;
    const rect = canvas.getBoundingClientRect();
    if (e.clientX - rect.left < view.geometry().keys) return;
    const ruler = e.clientY - rect.top < BAR_HEIGHT;
    if (e.pointerType === 'touch' && !ruler) return;
    drag = { x: e.clientX, left: rollScroll.scrollLeft, moved: false, id: e.pointerId, ruler, tick: ruler ? tickAtX(e.clientX) : 0 };
    if (ruler) e.preventDefault();
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    const dx = e.clientX - drag.x;
    if (!drag.moved && Math.abs(dx) < 4) return;
    if (drag.ruler) {
      if (!drag.moved) {
        drag.moved = true;
        canvas.setPointerCapture(e.pointerId);
      }
      const tick = tickAtX(e.clientX);
      drag.range = { from: Math.min(drag.tick, tick), to: Math.max(drag.tick, tick) };
      view.setLoop(drag.range);
      return;
    }
    if (!drag.moved) {
      drag.moved = true;
      canvas.setPointerCapture(e.pointerId);
      roll.classList.add('panning');
      if (view.following()) view.setFollow(false);
    }
    view.scrollTo(drag.left - dx);
  });
  const endDrag = (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    dragged = drag.moved;
    if (drag.ruler && drag.range && drag.range.to > drag.range.from) view.loopChosen(drag.range.from, drag.range.to);
    drag = null;
    roll.classList.remove('panning');
  };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);

  // The keyboard: a cursor moves over the notes in time order.
  roll.addEventListener('keydown', (e) => {
    const song = view.song();
    if (!song) return;
    const n = song.parsed.notes;
    const { at, note } = view.cursor();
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
      case 'ArrowRight': view.setCursor(at + 1); break;
      case 'ArrowLeft': view.setCursor(at < 0 ? 0 : at - 1); break;
      case 'ArrowUp': view.setCursor(step(1)); break;
      case 'ArrowDown': view.setCursor(step(-1)); break;
      case 'Home': view.setCursor(0); break;
      case 'End': view.setCursor(song.order.length - 1); break;
      case 'PageDown': view.setCursor(at + 20); break;
      case 'PageUp': view.setCursor(at - 20); break;
      case 'Enter':
        if (note >= 0) view.showLine(n.line[note], true);
        break;
      case '+': case '=': view.zoom(2); break;
      case '-': view.zoom(0.5); break;
      case 'Escape': view.clearCursor(); break;
      default: handled = false;
    }
    if (handled) e.preventDefault();
  });
}
