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
  if (offer.error !== undefined)
    return <FailedUpdateCard offer={offer} error={offer.error} onDismiss={onLater} />;
  if (offer.mode === 'package') return <PackagedUpdateCard offer={offer} onDismiss={onLater} />;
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

// A copy that a package installed can't replace itself: the card only says where to update.
function PackagedUpdateCard({ offer, onDismiss }: { offer: UpdateOffer; onDismiss(): void }) {
  return (
    <div className="card-alarm" data-card="update" data-mode={offer.mode}>
      <div className="alarm-icon" aria-hidden="true">
        <Icon name="download" />
      </div>
      <div className="card-text">
        <div className="card-title">{`Tovalo ${offer.version} is out`}</div>
        <div className="card-body">Update it through your package manager.</div>
      </div>
      <button type="button" className="btn btn-solid alarm-button" onClick={onDismiss}>
        OK
      </button>
    </div>
  );
}

// The install was refused: the update is gone, so the only thing left is to read why.
interface FailedUpdateCardProps {
  offer: UpdateOffer;
  error: string;
  onDismiss(): void;
}

function FailedUpdateCard({ offer, error, onDismiss }: FailedUpdateCardProps) {
  return (
    <div
      className="card-alarm is-failed"
      data-card="update"
      data-mode={offer.mode}
      data-failed="true"
      role="alert"
    >
      <div className="alarm-icon" aria-hidden="true">
        <Icon name="close" />
      </div>
      <div className="card-text">
        <div className="card-title">{`Couldn't install Tovalo ${offer.version}`}</div>
        <div className="card-body" title={error}>
          {error}
        </div>
      </div>
      <button type="button" className="btn btn-quiet alarm-button" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}
