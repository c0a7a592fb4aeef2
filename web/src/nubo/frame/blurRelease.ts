// Giving the keyboard back when the bar's window loses the focus on Linux, a moment later. X11
// reports a keyboard grab as the focus leaving until the key comes up again, and the ChatGPT
// shortcut is such a grab: pressed while the bar has the keyboard, it would otherwise end the
// typing it is about to start. A focus that comes back within the moment was never given away.

import { notchTyping } from '../../api';

export const BLUR_GRACE_MS = 300;

let pending: ReturnType<typeof setTimeout> | undefined;

export function releaseAfterBlur() {
  keepAfterFocus();
  pending = setTimeout(() => {
    pending = undefined;
    notchTyping(false);
  }, BLUR_GRACE_MS);
}

export function keepAfterFocus() {
  if (pending !== undefined) clearTimeout(pending);
  pending = undefined;
}
