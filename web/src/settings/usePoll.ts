// A value the page keeps fresh while it is shown: asked at once, then every three seconds.
// Calls may overlap; each result replaces the value in the order it arrives, and results that
// come back after the view has gone are dropped.

import { useEffect, useState } from '../shared/react';

export const POLL_INTERVAL_MS = 3000;

export function usePoll<T>(query: () => Promise<T>, initial: T, command: string): T {
  const [value, setValue] = useState(initial);
  useEffect(() => {
    let live = true;
    const ask = () =>
      query().then(
        (next) => {
          if (live) setValue(next);
        },
        (error: unknown) => console.error(`tovalo: ${command} failed: ${String(error)}`),
      );
    ask();
    const timer = setInterval(ask, POLL_INTERVAL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [query, command]);
  return value;
}

// A value asked once when the view appears; null until it arrives. A failure is logged.
export function useOnce<T>(query: () => Promise<T>, command: string, onError?: () => T): T | null {
  const [value, setValue] = useState<T | null>(null);
  useEffect(() => {
    let live = true;
    query().then(
      (next) => {
        if (live) setValue(next);
      },
      (error: unknown) => {
        console.error(`tovalo: ${command} failed: ${String(error)}`);
        if (live && onError) setValue(onError());
      },
    );
    return () => {
      live = false;
    };
    // Asked once per showing of the view.
  }, []);
  return value;
}
