export { AppIconTile } from './AppIconTile';
export { ArtworkTile } from './ArtworkTile';
export { EmptyState } from './EmptyState';
export { Visualizer } from './Visualizer';
export { durationPhrase, letterHue, letterOf, relativeAge } from './texts';
export { useTickingClock } from './useTickingClock';
