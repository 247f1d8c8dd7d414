// The score view: the score's text in blocks of lines, each a <pre> of the
// text beside a <pre> of its line numbers. Blocks out of sight are not laid
// out (content-visibility), so a score of a million lines opens at once.
// The text is the score with its CR LF line ends shown as line breaks.

export const LINE_HEIGHT = 18;  // px, as in style.css
const BLOCK_LINES = 256;
// Blocks stand in groups of up to GROUP_BLOCKS, each group laid out only
// when in sight too: the browser then looks at a few hundred groups, not
// at the ten thousand blocks of a 64 MB score, whenever the page changes
// (the player's time, ten times a second).
const GROUP_BLOCKS = 64;
// The blocks are made a slice at a time, the first at once, so that the
// page answers while a long score fills in.
const SLICE_BLOCKS = 64;

// scoreView: the element the blocks go in.
export function createScoreView(scoreView) {
  let blocks = [];  // the blocks in order
  let lineCount = 0;  // lines in the view so far
  let textGeneration = 0;
  // The next slice as a task of its own (a message to itself: no timer's
  // minimum delay), so that input and drawing come in between.
  const yielder = new MessageChannel();
  let nextSlice = null;
  yielder.port1.onmessage = () => { const f = nextSlice; nextSlice = null; if (f) f(); };
  const later = (f) => { nextSlice = f; yielder.port2.postMessage(0); };

  // The text in the view; done() follows the last slice.
  function setText(text, done) {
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

  // Selects line n (from 1) and scrolls it into sight.
  function showLine(n, focus) {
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

  return { setText, showLine };
}
