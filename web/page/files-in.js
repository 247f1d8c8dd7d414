// Files in: the file chooser, files dropped anywhere on the page (a notice
// covers it while they are dragged over it), and the sample song.

// The sample song, "Twinkle, Twinkle, Little Star" (examples/twinkle.mid).
const SAMPLE = 'twinkle.mid';

// els: fileInput, drop (the chooser's zone), dropOverlay, sampleButton,
// status (for a sample song that cannot be loaded); convert(files) converts
// the files given.
export function attachFilesIn({ fileInput, drop, dropOverlay, sampleButton, status }, convert) {
  fileInput.addEventListener('change', () => {
    const files = [...fileInput.files];
    if (files.length > 0) convert(files);
    // The same file chosen again converts again.
    fileInput.value = '';
  });
  // The whole page takes files dropped on it: while they are dragged over
  // it, it says so over everything.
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
}
