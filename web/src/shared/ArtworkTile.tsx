import type { NowPlaying } from '../api';

export interface ArtworkTileProps {
  media: Pick<NowPlaying, 'artwork'> | null;
  className: string;
}

// A track without artwork still gets a tile of the same size, tinted by the accent.
export function ArtworkTile({ media, className }: ArtworkTileProps) {
  const artwork = media?.artwork;
  if (typeof artwork === 'string' && artwork !== '')
    return <img className={`artwork ${className}`} src={artwork} alt="" />;
  return <div className={`artwork is-blank ${className}`} />;
}
