// The compact clock's text, written straight into its text node by a listener on the timer
// store, so that a second of a countdown changes that one node and renders no component.

import { useCallback } from '../../shared/react';
import { timerFlags } from './timerModel';
import type { TimerStore } from './timerStore';

export function ClockText({ store, className }: { store: TimerStore; className: string }) {
  // Stable for the store, so React attaches it once and not again on each render of the parent.
  const attach = useCallback(
    (span: HTMLSpanElement) => {
      const text = span.ownerDocument.createTextNode('');
      span.replaceChildren(text);
      const show = () => {
        const clock = timerFlags(store.getModel()).clock ?? '';
        if (clock !== text.data) text.data = clock;
      };
      show();
      const unsubscribe = store.subscribe(show);
      return () => {
        unsubscribe();
      };
    },
    [store],
  );
  return <span ref={attach} className={className} />;
}
