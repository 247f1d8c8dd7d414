// The song shown, in the roll and in the player, wired together: the
// player's row (play, stop, back to the start, the slider, the speed, the
// time, the bar and beat, the tempo), the loop, the roll's cursor following
// the player and the score view following the last note begun; the
// SoundFont fetched ahead of Play.
import { createRoll } from '../roll.js';
import { Player, prefetchSoundfont } from '../player.js';
import { barAndBeat } from '../score.js';
import { formatBytes, clock } from './format.js';

// els: the elements of the roll, the player's row and the loop; hooks:
// scoreText() the text the roll's notes come from, showLine(n, focus) shows
// a line of it, flush() what was typed in the editor read at once (Play
// takes it); seams: a test's (page.js).
export function createPlaying(els, hooks, seams) {
  const { app, rollSection, playButton, stopButton, rewindButton, timeView, seekSlider, speedSlider, speedView, followBox,
    positionView, tempoView, playerStatus, loopBox, loopRangeView, loopClear } = els;
  let playing = null;  // the parsed score the player has
  let followedLine = 0;
  let seeking = false;  // the slider is being moved while the song plays
  let loopRange = null;  // a range chosen on the ruler, {from, to} in ticks
  // The controls of a song with notes (the WAV file's button among them).
  const songControls = [playButton, stopButton, rewindButton, seekSlider, els.exportButton];

  const roll = createRoll(els.roll, {
    scoreText: hooks.scoreText,
    showLine: hooks.showLine,
    seek: (tick) => player.seek(tick),
    mutedChanged: (muted) => player.setMuted(muted),
    followChanged: (on) => { followBox.checked = on; },
    sound: (key) => player.sound(key, keyboardProgram()),
    loopChosen: (from, to) => {
      loopRange = { from, to };
      loopBox.checked = true;
      applyLoop();
      // Paused, the song goes to the range's start, to be played from there.
      if (!player.playing) player.seek(from);
    },
  });
  els.legendAll.addEventListener('click', () => roll.all());
  els.legendNone.addEventListener('click', () => roll.none());

  const player = new Player({
    state: (on) => {
      app.dataset.playing = on ? 'true' : 'false';
      playButton.textContent = on ? 'Pause' : 'Play';
    },
    position: (tick) => showPosition(tick),
    loading: (text) => {
      playerStatus.textContent = text;
      playerStatus.hidden = text === '';
    },
    error: (message) => {
      playerStatus.hidden = false;
      playerStatus.textContent = 'The player could not start: ' + message;
    },
    sent: seams.sent,
  });
  if (seams.player) seams.player(player);

  // What the slider says to a screen reader: the time, not ticks.
  function sliderText(tick) {
    const [bar, beat] = barAndBeat(playing, tick);
    return clock(player.secondsAt(tick)) + ' of ' + clock(player.duration()) + ', bar ' + bar + ', beat ' + beat;
  }

  function showPosition(tick) {
    tick = Math.round(tick);
    app.dataset.position = String(tick);
    if (!playing) {
      positionView.textContent = '';
      tempoView.textContent = '';
      timeView.textContent = '0:00 / 0:00';
      return;
    }
    timeView.textContent = clock(player.secondsAt(tick)) + ' / ' + clock(player.duration());
    const [bar, beat] = barAndBeat(playing, tick);
    if (!seeking) {
      seekSlider.value = String(tick);
      seekSlider.setAttribute('aria-valuetext', sliderText(tick));
    }
    positionView.textContent = 'Bar ' + bar + ', beat ' + beat;
    tempoView.textContent = '♩ = ' + player.tempoAt(tick).toFixed(1).replace(/\.0$/, '');
    roll.setPlayhead(tick, player.playing);
    if (player.playing && roll.following()) followScore(tick);
  }

  // The score view follows the line of the last note begun.
  function followScore(tick) {
    const n = playing.notes;
    const order = roll.order();
    const lo = roll.begunBy(tick);
    if (lo === 0) return;
    const line = n.line[order[lo - 1]];
    if (line !== followedLine) {
      followedLine = line;
      hooks.showLine(line, false);
    }
  }

  // The song shown (null: none); timeline: the worker's columns of its
  // events in time order, if it made them.
  function setSong(parsed, timeline) {
    rollSection.hidden = !parsed;
    roll.set(parsed);
    playing = parsed;
    followedLine = 0;
    seekSlider.max = String(parsed ? parsed.end : 0);
    // The slider's arrow keys move by a beat; it says where it is in time.
    seekSlider.step = String(parsed && parsed.division > 0 ? parsed.division : 1);
    player.setSong(parsed, timeline);
    loopRange = null;
    applyLoop();
    const none = !parsed || parsed.count === 0;
    for (const control of songControls) control.disabled = none;
  }

  // An edited text of the song: the roll and the player take it, the
  // tracks muted staying muted, the loop's range kept where the song still
  // reaches it, the song going on from where it was.
  function retake(parsed) {
    const wasPlaying = player.playing;
    const tick = player.position();
    const heard = new Set(roll.muted);
    const range = loopRange;
    setSong(parsed);
    if (range && range.to <= parsed.end) {
      loopRange = range;
      applyLoop();
    }
    // The tracks muted stay muted.
    if (heard.size > 0) roll.setOnly(parsed.tracks.filter((t) => !heard.has(t.number)).map((t) => t.number));
    player.seek(Math.min(tick, parsed.end));
    if (wasPlaying) player.play();
  }

  function applyLoop() {
    const on = loopBox.checked && playing && playing.end > 0;
    const range = on ? loopRange || { from: 0, to: playing.end } : null;
    player.setLoop(range);
    roll.setLoop(on && loopRange ? loopRange : null);
    loopClear.hidden = !loopRange;
    if (!loopRange || !playing) {
      loopRangeView.textContent = 'the whole song';
    } else {
      const [fromBar, fromBeat] = barAndBeat(playing, loopRange.from);
      const [toBar, toBeat] = barAndBeat(playing, loopRange.to);
      loopRangeView.textContent = 'bar ' + fromBar + ' beat ' + fromBeat + ' to bar ' + toBar + ' beat ' + toBeat +
        ' (' + clock(player.secondsAt(loopRange.from)) + ' to ' + clock(player.secondsAt(loopRange.to)) + ')';
    }
  }
  loopBox.addEventListener('change', applyLoop);
  loopClear.addEventListener('click', () => {
    loopRange = null;
    applyLoop();
  });

  // The program the keyboard's keys sound in: the first program of the first
  // track heard that is not on the drums' channel.
  function keyboardProgram() {
    if (!playing) return 0;
    const n = playing.notes, e = playing.events;
    for (let i = 0; i < playing.count; ++i) {
      if (roll.muted.has(n.track[i]) || n.channel[i] === 9) continue;
      for (let j = 0; j < playing.eventCount; ++j) if (e.track[j] === n.track[i] && e.kind[j] === 0xc0) return e.a[j];
      return 0;
    }
    return 0;
  }

  // Once there is a song to play, the SoundFont (6 MB) comes in the
  // background, so that Play need not wait for it; its progress is shown
  // in the player's status line (data-soundfont on the root: loading,
  // loaded, failed).
  function prefetch() {
    if (app.dataset.soundfont === 'loading' || app.dataset.soundfont === 'loaded') return;
    app.dataset.soundfont = 'loading';
    prefetchSoundfont((loaded, total) => {
      if (app.dataset.soundfont !== 'loading' || player.playing) return;
      playerStatus.hidden = false;
      playerStatus.textContent = 'Fetching the SoundFont for the player: ' +
        (total ? Math.floor(loaded * 100 / total) + ' %' : formatBytes(loaded));
    }).then((ok) => {
      app.dataset.soundfont = ok ? 'loaded' : 'failed';
      player.prepare();
      if (/^Fetching the SoundFont/.test(playerStatus.textContent)) {
        playerStatus.textContent = ok ? '' : 'The SoundFont could not be fetched; Play tries again.';
        playerStatus.hidden = ok;
      }
    });
  }

  playButton.addEventListener('click', () => {
    // Play takes what was typed last, even within the moment.
    hooks.flush();
    player.toggle();
  });
  stopButton.addEventListener('click', () => player.stop());
  rewindButton.addEventListener('click', () => player.rewind());
  // While the song plays, the slider shows where it would go and goes there
  // when let go; otherwise the cursor follows it at once.
  seekSlider.addEventListener('input', () => {
    const tick = Number(seekSlider.value);
    if (playing) seekSlider.setAttribute('aria-valuetext', sliderText(tick));
    if (player.playing) {
      seeking = true;
      timeView.textContent = clock(player.secondsAt(tick)) + ' / ' + clock(player.duration());
    } else {
      player.seek(tick);
    }
  });
  seekSlider.addEventListener('change', () => {
    seeking = false;
    player.seek(Number(seekSlider.value));
  });
  speedSlider.addEventListener('input', () => {
    const speed = Number(speedSlider.value);
    speedView.textContent = speed.toFixed(2) + '×';
    player.setSpeed(speed);
  });
  followBox.addEventListener('change', () => roll.setFollow(followBox.checked));
  // The space bar plays and pauses, but where it has a meaning of its own.
  document.addEventListener('keydown', (e) => {
    if (e.key !== ' ' || e.ctrlKey || e.altKey || e.metaKey || !playing || playButton.disabled) return;
    const t = e.target;
    if (t instanceof HTMLElement && (t.closest('input, select, textarea, button, a, [contenteditable]'))) return;
    e.preventDefault();
    player.toggle();
  });

  return {
    setSong,
    retake,
    // The parsed score the player has (null: none).
    song: () => playing,
    player,
    // The tracks muted.
    muted: roll.muted,
    // The worker's events in time order came for a score shown.
    takeTimeline: (parsed, timeline) => player.takeTimeline(parsed, timeline),
    prefetch,
  };
}
