import { useEffect, useState } from '../../shared/react';
import type { Size } from './geometry';

function windowSize(): Size {
  return { width: window.innerWidth, height: window.innerHeight };
}

// The page's size, followed through every resize.
export function useWindowSize(): Size {
  const [size, setSize] = useState(windowSize);
  useEffect(() => {
    const onResize = () => setSize(windowSize());
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return size;
}
