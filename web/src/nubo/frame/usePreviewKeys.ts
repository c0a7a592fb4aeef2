import { isHosted } from '../../api';
import { useEffect } from '../../shared/react';
import type { NuboStore } from '../state/nuboStore';
import { isEditableTarget, previewAction } from '../state/previewKeys';

function randomId(): string {
  return typeof crypto !== 'undefined' && 'randomUUID' in crypto
    ? crypto.randomUUID()
    : Math.random().toString(36).slice(2);
}

// Preview only: sample events on key presses.
export function usePreviewKeys(store: NuboStore) {
  useEffect(() => {
    if (isHosted()) return;
    const onKey = (event: KeyboardEvent) => {
      const action = previewAction(
        {
          key: event.key,
          ctrlKey: event.ctrlKey,
          altKey: event.altKey,
          metaKey: event.metaKey,
          editable: isEditableTarget(event.target),
        },
        store.getState(),
        randomId,
      );
      if (action) store.dispatch(action);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store]);
}
