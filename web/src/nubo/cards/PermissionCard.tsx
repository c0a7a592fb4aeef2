import type { PermissionDecision } from '../../api';
import type { PendingPermission } from '../state/types';
import { Icon } from '../icons/Icon';
import './cards.css';

export interface PermissionCardProps {
  request: PendingPermission;
  queued: number;
  onDecide(decision: PermissionDecision): void;
}

// Only the behaviour counts; which suggestion goes back is the host's choice.
export function offersAlwaysAllow(request: Pick<PendingPermission, 'permission_suggestions'>) {
  const suggestions = request.permission_suggestions;
  return Array.isArray(suggestions) && suggestions.some((s) => s?.behavior === 'allow');
}

export function PermissionCard({ request, queued, onDecide }: PermissionCardProps) {
  const always = offersAlwaysAllow(request);
  return (
    <div
      className="card-permission"
      data-card="permission"
      data-id={request.id}
      data-queued={queued}
    >
      <div className="perm-header">
        <Icon name="spark" className="perm-mark" />
        <span>Claude Code wants to use</span>
        <span className="tool-chip">{request.tool}</span>
        {queued > 0 && <span className="perm-queued">{`${queued} more waiting`}</span>}
      </div>
      <pre className="perm-command">{request.command}</pre>
      <div className="perm-footer">
        <span className="perm-cwd">{request.cwd}</span>
        <button
          type="button"
          className="text-button"
          data-decision="ask"
          onClick={() => onDecide('ask')}
        >
          <Icon name="terminal" />
          Answer in terminal
        </button>
      </div>
      <div className={always ? 'perm-actions has-always' : 'perm-actions'}>
        {always && (
          <button
            type="button"
            className="btn btn-quiet"
            data-decision="always_allow"
            onClick={() => onDecide('always_allow')}
          >
            Always allow
          </button>
        )}
        <button
          type="button"
          className="btn btn-quiet"
          data-decision="deny"
          onClick={() => onDecide('deny')}
        >
          Deny
        </button>
        <button
          type="button"
          className="btn btn-solid"
          data-decision="allow"
          onClick={() => onDecide('allow')}
        >
          Approve
        </button>
      </div>
    </div>
  );
}
