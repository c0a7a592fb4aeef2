// The three-tone chime that ends a countdown. In the host the host plays it; in a plain browser
// the page does, with the browser's audio. Without a working audio output the timer still ends
// and the alarm still shows; only the sound is missing.

import { isHosted, playChime } from '../../api';

const TONES_HZ = [880, 1108.73, 1318.51];
const SPACING_S = 0.18;
const QUIET = 0.0001; // exponential ramps can't start from or reach 0
const PEAK = 0.18;
const RISE_S = 0.02;
const FALL_S = 0.9;
const STOP_S = 1;

export interface Chime {
  // Called on every start and snooze: creates the output when there is none, resumes it each
  // time (a page may only start audio in answer to the user).
  ensure(): void;
  play(): void;
}

type AudioOutput = Pick<
  AudioContext,
  'currentTime' | 'destination' | 'resume' | 'close' | 'createOscillator' | 'createGain'
>;

// Once the last tone has ended, the output is closed, as a page's open output is what a browser
// shows as playing.
const CLOSE_AFTER_MS = (SPACING_S * (TONES_HZ.length - 1) + STOP_S) * 1000 + 250;

function browserAudio(): AudioOutput {
  const Ctor =
    globalThis.AudioContext ??
    (globalThis as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
  if (!Ctor) throw new Error('no audio output');
  return new Ctor();
}

export function createChime(
  makeOutput: () => AudioOutput = browserAudio,
  later: (run: () => void, ms: number) => void = (run, ms) => void setTimeout(run, ms),
): Chime {
  let output: AudioOutput | null = null;
  let failed = false;
  return {
    ensure() {
      try {
        if (!output && !failed) output = makeOutput();
        output?.resume().catch(() => {});
      } catch {
        failed = true;
        output = null;
      }
    },
    play() {
      if (!output) return;
      try {
        TONES_HZ.forEach((hz, i) => {
          const t = output!.currentTime + SPACING_S * i;
          const osc = output!.createOscillator();
          const gain = output!.createGain();
          osc.type = 'sine';
          osc.frequency.value = hz;
          gain.gain.setValueAtTime(QUIET, t);
          gain.gain.exponentialRampToValueAtTime(PEAK, t + RISE_S);
          gain.gain.exponentialRampToValueAtTime(QUIET, t + FALL_S);
          osc.connect(gain);
          gain.connect(output!.destination);
          osc.start(t);
          osc.stop(t + STOP_S);
        });
      } catch {
        // A broken output only costs the sound.
      }
      const played = output;
      later(() => {
        if (output !== played) return;
        output = null;
        played.close().catch(() => {});
      }, CLOSE_AFTER_MS);
    },
  };
}

// The host's chime: the web view opens no audio output at all, since WebKit announces a page's
// open output as a media player (MPRIS) of its web process in the desktop's media controls.
const hostChime: Chime = { ensure() {}, play: playChime };

export function pageChime(): Chime {
  return isHosted() ? hostChime : createChime();
}
