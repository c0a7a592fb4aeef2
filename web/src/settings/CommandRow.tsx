// A shortcut row of a desktop that lets no app take keys: in place of a choice that couldn't
// work, the command the user binds in the desktop's own keyboard settings, with a copy button.

import { copyText } from '../api';
import { useState } from '../shared/react';
import { ButtonRow } from './rows';

export function CommandRow({ title, purpose, command }: { title: string; purpose: string; command: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <ButtonRow
      title={title}
      description={
        <>
          This desktop doesn't let apps take keyboard shortcuts. To {purpose}, add a shortcut in the
          desktop's own keyboard settings that runs <code className="command">{command}</code>
        </>
      }
    >
      <button
        type="button"
        className="button"
        onClick={() =>
          copyText(command).then(
            () => setCopied(true),
            () => setCopied(false),
          )
        }
      >
        {copied ? 'Copied' : 'Copy command'}
      </button>
    </ButtonRow>
  );
}
