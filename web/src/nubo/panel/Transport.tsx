import type { MediaAction } from '../../api';
import { Icon } from '../icons/Icon';
import './controls.css';

export interface TransportProps {
  playing: boolean;
  size: 'small' | 'large';
  onMedia(action: MediaAction): void;
}

export function Transport({ playing, size, onMedia }: TransportProps) {
  return (
    <div className={`transport is-${size}`}>
      <button
        type="button"
        className="transport-button"
        aria-label="Previous"
        onClick={() => onMedia('previous')}
      >
        <Icon name="prev" />
      </button>
      <button
        type="button"
        className="transport-button is-main"
        aria-label={playing ? 'Pause' : 'Play'}
        onClick={() => onMedia('play_pause')}
      >
        <Icon name={playing ? 'pause' : 'play'} />
      </button>
      <button type="button" className="transport-button" aria-label="Next" onClick={() => onMedia('next')}>
        <Icon name="next" />
      </button>
    </div>
  );
}
