// A ChatGPT sign-in that waits for the browser: the one-time address the browser was given, to
// copy into one by hand, and the way to stop waiting. Where no browser could be started it says
// so first, since nothing else on screen would.

import type { SignInWait } from '../../api';
import { CopyButton } from '../markdown/CopyButton';
import './chat.css';

export interface SignInWaitViewProps {
  wait: SignInWait | null | undefined;
  onCancel(): void;
}

export function SignInWaitView({ wait, onCancel }: SignInWaitViewProps) {
  let text: string;
  if (!wait) text = 'Waiting for the browser…';
  else if (wait.browserError !== null) text = "Tovalo couldn't open a browser. Open this address in one to sign in:";
  else text = 'Waiting for the browser… Finish signing in there, or open this address in another one:';
  return (
    <span className="sign-in-wait" data-browser-failed={wait?.browserError != null ? 'true' : undefined}>
      <span className="sign-in-wait-text" role={wait?.browserError != null ? 'alert' : undefined}>
        {text}
      </span>
      {wait && (
        <span className="sign-in-link">
          <code className="sign-in-url" title={wait.url}>
            {wait.url}
          </code>
          <CopyButton text={wait.url} label="Copy the sign-in address" />
        </span>
      )}
      <button type="button" className="text-button inline" onClick={onCancel}>
        Cancel
      </button>
    </span>
  );
}
