import { useEffect, useState } from '../../shared/react';
import { createAccentCache } from './accent';

// Shared by the whole page: each artwork is read once for the page's life.
const cache = createAccentCache();

// The accent of the artwork shown now; a result for an artwork that has since gone is kept in
// the cache but not used.
export function useAccent(url: string | null | undefined): string | null {
  const [found, setFound] = useState<{ url: string; accent: string | null } | null>(null);
  useEffect(() => {
    if (!url || cache.peek(url) !== undefined) return;
    let current = true;
    cache.get(url).then((accent) => {
      if (current) setFound({ url, accent });
    });
    return () => {
      current = false;
    };
  }, [url]);
  if (!url) return null;
  const known = cache.peek(url);
  if (known !== undefined) return known;
  return found?.url === url ? found.accent : null;
}
