import { durationPhrase } from '../../shared/texts';
import { Icon } from '../icons/Icon';
import './cards.css';

export interface AlarmCardProps {
  durationMs: number;
  onSnooze(): void;
  onDone(): void;
}

export function AlarmCard({ durationMs, onSnooze, onDone }: AlarmCardProps) {
  return (
    <div className="card-alarm" data-card="alarm">
      <div className="alarm-icon" aria-hidden="true">
        <Icon name="timer" />
      </div>
      <div className="card-text">
        <div className="card-title">Time's up</div>
        <div className="card-body">{`${durationPhrase(durationMs)} timer`}</div>
      </div>
      <button type="button" className="btn btn-quiet alarm-button" onClick={onSnooze}>
        +1 min
      </button>
      <button type="button" className="btn btn-solid alarm-button" onClick={onDone}>
        Done
      </button>
    </div>
  );
}
