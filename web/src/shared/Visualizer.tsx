// Five bars that move out of step while something plays; the motion is the style sheet's.

const BAR_STAGGER_S = 0.2;
const BARS = [0, 1, 2, 3, 4];

export function Visualizer({ playing }: { playing: boolean }) {
  return (
    <div className={playing ? 'visualizer is-playing' : 'visualizer'} aria-hidden="true">
      {BARS.map((i) => (
        <span key={i} style={{ animationDelay: `${-BAR_STAGGER_S * i}s` }} />
      ))}
    </div>
  );
}
