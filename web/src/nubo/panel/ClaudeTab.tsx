import type { PermissionDecision } from '../../api';
import { EmptyState } from '../../shared/EmptyState';
import { relativeAge } from '../../shared/texts';
import { COMMAND_LIMIT, TOOL_LIMIT } from '../cards/PermissionCard';
import { visibleText } from '../cards/visibleText';
import { Pieces } from '../cards/VisibleTextView';
import type { DecisionRecord } from '../state/types';
import './lists.css';

export const DECISION_LABELS: Record<PermissionDecision, string> = {
  allow: 'Approved',
  deny: 'Denied',
  ask: 'Sent to terminal',
  always_allow: 'Always allowed',
};

export function ClaudeTab({ decisions, now }: { decisions: readonly DecisionRecord[]; now: number }) {
  if (decisions.length === 0)
    return (
      <EmptyState icon="spark" title="No requests yet">
        When Claude Code asks for permission, the request drops down from the notch. To connect it,
        choose Install Claude Code hook in the tray menu.
      </EmptyState>
    );
  return (
    <div className="list-wrap">
      <div className="list-head">
        <span>Recent requests</span>
      </div>
      <ul className="list">
        {decisions.map(({ request, decision, at }) => (
          <li key={`${request.id}@${at}`} className="list-item decision">
            <span className={`decision-mark is-${decision}`} aria-hidden="true" />
            <div className="list-text">
              <div className="list-line">
                <bdi className="tool-chip" dir="ltr">
                  <Pieces pieces={visibleText(request.tool, TOOL_LIMIT).pieces} />
                </bdi>
                <span className={`decision-text is-${decision}`}>{DECISION_LABELS[decision]}</span>
                <span className="list-time">{relativeAge(at, now)}</span>
              </div>
              {/* Drawn as the card drew it: marks for what would hide or reorder the text. */}
              <code className="decision-command" dir="ltr">
                <bdi>
                  <Pieces pieces={visibleText(request.command, COMMAND_LIMIT).pieces} />
                </bdi>
              </code>
            </div>
          </li>
        ))}
      </ul>
    </div>
  );
}
