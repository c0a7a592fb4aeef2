import type { UpdateOffer } from '../state/types';
import { Icon } from '../icons/Icon';
import './cards.css';

export interface UpdateCardProps {
  offer: UpdateOffer;
  onInstall(): void;
  onLater(): void;
  // The first item of the opened panel, in place of a card of its own: a lower row, its buttons
  // where the card's were, so the pointer that opened the bar on them is still on them.
  inPanel?: boolean;
}

const cardClass = (inPanel: boolean | undefined, extra = '') =>
  `card-alarm${inPanel ? ' is-strip' : ''}${extra}`;

// Looks like the alarm card on purpose: same row, same classes.
export function UpdateCard({ offer, onInstall, onLater, inPanel }: UpdateCardProps) {
  if (offer.error !== undefined)
    return <FailedUpdateCard offer={offer} error={offer.error} onDismiss={onLater} inPanel={inPanel} />;
  if (offer.mode === 'package') return <PackagedUpdateCard offer={offer} onDismiss={onLater} inPanel={inPanel} />;
  const restart = offer.mode === 'restart';
  return (
    <div className={cardClass(inPanel)} data-card="update" data-mode={offer.mode}>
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
function PackagedUpdateCard({ offer, onDismiss, inPanel }: { offer: UpdateOffer; onDismiss(): void; inPanel?: boolean }) {
  return (
    <div className={cardClass(inPanel)} data-card="update" data-mode={offer.mode}>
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
  inPanel?: boolean;
}

function FailedUpdateCard({ offer, error, onDismiss, inPanel }: FailedUpdateCardProps) {
  return (
    <div
      className={cardClass(inPanel, ' is-failed')}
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
