// zelk for Node: the calls of index.js, the program and its catalog read
// from beside this file.
import { readFile } from 'node:fs/promises';
import { makeCalls, ZelkError } from './core.js';

const calls = makeCalls(async (name) => new Uint8Array(await readFile(new URL(name, import.meta.url))));
export const { convert, toMidi, run, load } = calls;
export { ZelkError };
