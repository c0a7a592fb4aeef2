import type { UpdateOffer } from '../state/types';
import { Icon } from '../icons/Icon';
import './cards.css';

export interface UpdateCardProps {
  offer: UpdateOffer;
  onInstall(): void;
  onLater(): void;
}

// Looks like the alarm card on purpose: same row, same classes.
export function UpdateCard({ offer, onInstall, onLater }: UpdateCardProps) {
  const restart = offer.mode === 'restart';
  return (
    <div className="card-alarm" data-card="update" data-mode={offer.mode}>
      <div className="alarm-icon" aria-hidden="true">
        <Icon name="download" />
      </div>
      <div className="card-text">
        <div className="card-title">{`Tovalo ${offer.version} is ready`}</div>
        <div className="card-body">{restart ? 'Restart to update.' : 'Download the new version.'}</div>
      </div>
      <button type="button" className="btn btn-quiet alarm-button" onClick={onLater}>
        Later
      </button>
      <button type="button" className="btn btn-solid alarm-button" onClick={onInstall}>
        {restart ? 'Restart' : 'Download'}
      </button>
    </div>
  );
}
