import type { PermissionDecision } from '../../api';
import type { PendingPermission } from '../state/types';
import { useMemo } from '../../shared/react';
import { Icon } from '../icons/Icon';
import { hiddenNote, SENDER_CUT, visibleText } from './visibleText';
import { Pieces } from './VisibleTextView';
import './cards.css';

// What the card shows of each text at most; the rest is counted, not drawn.
export const TOOL_LIMIT = 100;
export const COMMAND_LIMIT = SENDER_CUT;
export const CWD_LIMIT = 300;

export interface PermissionCardProps {
  request: PendingPermission;
  queued: number;
  onDecide(decision: PermissionDecision): void;
  // Shows the next waiting request; this one waits behind the others.
  onNext?(): void;
}

// Only the behaviour counts; which suggestion goes back is the host's choice.
export function offersAlwaysAllow(request: Pick<PendingPermission, 'permission_suggestions'>) {
  const suggestions = request.permission_suggestions;
  return Array.isArray(suggestions) && suggestions.some((s) => s?.behavior === 'allow');
}

function More({ hidden }: { hidden: number | 'unknown' | null }) {
  return hidden === null ? null : <span className="perm-more">{hiddenNote(hidden)}</span>;
}

export function PermissionCard({ request, queued, onDecide, onNext }: PermissionCardProps) {
  const always = offersAlwaysAllow(request);
  // Every text is drawn left to right and isolated: what the card shows is what runs.
  const { tool, command, cwd } = useMemo(
    () => ({
      tool: visibleText(request.tool, TOOL_LIMIT),
      command: visibleText(request.command, COMMAND_LIMIT, request.command_hidden),
      cwd: visibleText(request.cwd, CWD_LIMIT),
    }),
    [request.tool, request.command, request.command_hidden, request.cwd],
  );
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
        <bdi className="tool-chip" dir="ltr">
          <Pieces pieces={tool.pieces} />
          <More hidden={tool.hidden} />
        </bdi>
        {queued > 0 && (
          <button
            type="button"
            className="text-button perm-queued"
            data-action="next-request"
            title="Show the next request"
            onClick={onNext}
          >
            {`${queued} more waiting`}
          </button>
        )}
      </div>
      <pre className="perm-command" dir="ltr">
        <Pieces pieces={command.pieces} />
      </pre>
      {/* Outside the scrolling block, so it shows however long the command is. */}
      <More hidden={command.hidden} />
      <div className="perm-footer">
        <bdi className="perm-cwd" dir="ltr">
          <Pieces pieces={cwd.pieces} />
        </bdi>
        <More hidden={cwd.hidden} />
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
