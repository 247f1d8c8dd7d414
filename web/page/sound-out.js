// The sound of the song as heard: the transposition, the volume, a Web MIDI
// device to play on instead of the page's synthesizer, and the WAV file
// rendered offline.
import { renderBuffer, wavFile, songSeconds, TAIL_SECONDS } from '../player.js';
import { formatBytes, clock } from './format.js';

// els: transposeInput, volumeSlider, volumeView, exportButton, wavProgress,
// wavLink, wavStatus, midiButton, midiSelect, midiLabel; hooks: player,
// song() the parsed score it has, muted (the tracks muted), flush() what
// was typed in the editor read at once, baseName() the file shown without
// its extension.
export function createSoundOut(els, hooks) {
  const { transposeInput, volumeSlider, volumeView, exportButton, wavProgress, wavLink, wavStatus, midiButton, midiSelect,
    midiLabel } = els;
  const { player } = hooks;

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
    hooks.flush();
    if (!hooks.song() || rendering) return;
    rendering = true;
    exportButton.disabled = true;
    wavLink.hidden = true;
    if (wavUrl) URL.revokeObjectURL(wavUrl);
    wavUrl = null;
    wavProgress.hidden = false;
    wavProgress.value = 0;
    const song = hooks.song();
    const seconds = songSeconds(song) + TAIL_SECONDS;
    wavStatus.textContent = 'Rendering ' + clock(seconds) + ' of sound…';
    try {
      const buffer = await renderBuffer(song, seconds, 44100, {
        transpose: semitones(), volume: Number(volumeSlider.value) / 100, muted: new Set(hooks.muted),
        progress: (f) => {
          wavProgress.value = f;
          wavStatus.textContent = 'Rendering: ' + Math.floor(f * 100) + ' %';
        },
      });
      if (song !== hooks.song()) {
        wavStatus.textContent = '';
        return;
      }
      const blob = wavFile(buffer);
      wavUrl = URL.createObjectURL(blob);
      const name = hooks.baseName() + '.wav';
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
      const playing = hooks.song();
      exportButton.disabled = !playing || playing.count === 0;
    }
  });
}
