// A note in words, for the hover text and the keyboard's cursor: where it
// stands (bar and beat), its track and what plays it (the program in force
// then, or the drum), its key; then its score lines.
import { barAndBeat } from '../score.js';
import { drumName, programAt } from './general-midi.js';

// song: a RollSong; i: the note's index; text: the score's text.
export function describeNote(song, i, text) {
  const parsed = song.parsed;
  const n = parsed.notes;
  const line = (number) => 'line ' + number + ': ' + song.scoreLine(text, number).replace(/\t/g, '  ');
  const [bar, beat] = barAndBeat(parsed, n.start[i]);
  const track = parsed.tracks.find((t) => t.number === n.track[i]);
  const name = 'track ' + n.track[i] + (track && track.name ? ' “' + track.name + '”' : '');
  const plays = n.channel[i] === 9 ? drumName(n.key[i]) + ' (' + song.keyName(n.key[i]) + ', drums)'
    : programAt(parsed, n.track[i], n.start[i]) + ', ' + song.keyName(n.key[i]);
  let s = 'bar ' + bar + ', beat ' + beat + ', ' + name + ': ' + plays + '\n' + line(n.line[i]);
  if (n.endLine[i]) s += '\n' + line(n.endLine[i]) + ' (the rest of the held note)';
  return s;
}
