// Short texts and colours that several views of the bar share.

// Nearest whole number, halves going up.
const nearest = (n: number) => Math.floor(n + 0.5);

// How long ago: each unit is taken from the already rounded one before it, so 59.5 minutes
// read 1h. A moment in the future reads now.
export function relativeAge(t: number, now: number): string {
  const s = Math.max(0, nearest((now - t) / 1000));
  if (s < 60) return 'now';
  const m = nearest(s / 60);
  if (m < 60) return `${m}m`;
  const h = nearest(m / 60);
  if (h < 24) return `${h}h`;
  return `${nearest(h / 24)}d`;
}

// A timer's length as an adjective: 5-minute, 2-hour, 1 h 30 min.
export function durationPhrase(d: number): string {
  const m = nearest(d / 60000);
  if (m < 60) return `${m}-minute`;
  if (m % 60 === 0) return `${m / 60}-hour`;
  return `${Math.floor(m / 60)} h ${m % 60} min`;
}

// The same app always gets the same colour.
export function letterHue(name: string): number {
  let hue = 0;
  for (const char of name) hue = (hue * 31 + char.charCodeAt(0)) % 360;
  return hue;
}

// The first character, whole: a name that starts outside the basic plane keeps its symbol
// instead of showing half of a surrogate pair.
export function letterOf(name: string): string {
  const first = name.codePointAt(0);
  return first === undefined ? '' : String.fromCodePoint(first).toUpperCase();
}
