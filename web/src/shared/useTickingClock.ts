import { useEffect, useState } from './react';

// The current time, read when the view appears and again every period while it stays.
export function useTickingClock(periodMs: number): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), periodMs);
    return () => clearInterval(timer);
  }, [periodMs]);
  return now;
}
