// zelk, the Standard MIDI File to TARNE MML converter, for JavaScript:
//
//   import { convert, ZelkError } from 'zelk';
//   const score = await convert(midiBytes, { name: 'song.mid' });  // Uint8Array
//
// In a browser (directly, or in a bundle): the program and its catalog are
// fetched from beside this file (zelk.wasm, zelk.dat). Node takes node.js
// instead (package.json's "exports"), which reads them from the disk.
import { makeCalls, ZelkError } from './core.js';

async function fetchAsset(name) {
  const url = new URL(name, import.meta.url);
  const response = await fetch(url);
  if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
  return new Uint8Array(await response.arrayBuffer());
}

const calls = makeCalls(fetchAsset);
export const { convert, toMidi, run, load } = calls;
export { ZelkError };
