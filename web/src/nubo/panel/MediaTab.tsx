import type { MediaAction, NowPlaying } from '../../api';
import { ArtworkTile } from '../../shared/ArtworkTile';
import { EmptyState } from '../../shared/EmptyState';
import { Visualizer } from '../../shared/Visualizer';
import { Transport } from './Transport';
import '../tiles.css';
import './MediaTab.css';

export interface MediaTabProps {
  media: NowPlaying | null;
  onMedia(action: MediaAction): void;
}

export function MediaTab({ media, onMedia }: MediaTabProps) {
  if (!media)
    return (
      <EmptyState icon="music" title="Nothing playing">
        Play something in Spotify, a browser or any media app and it shows up here.
      </EmptyState>
    );
  return (
    <div className="player">
      <div className="player-art-wrap">
        <ArtworkTile media={media} className="player-art" />
      </div>
      <div className="player-meta">
        {media.app ? <div className="player-app">{`Playing in ${media.app}`}</div> : null}
        <div className="player-title">{media.title}</div>
        <div className="player-artist">{media.artist}</div>
        <div className="player-row">
          <Transport playing={media.playing} size="large" onMedia={onMedia} />
          <Visualizer playing={media.playing} />
        </div>
      </div>
    </div>
  );
}
