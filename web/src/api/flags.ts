// Facts about where the page runs. The functions look each time; the constants are what they
// said when the page loaded.

export { hosted, isHosted } from './bridge';

export function isLinux(): boolean {
  return (
    typeof window !== 'undefined' &&
    typeof navigator !== 'undefined' &&
    navigator.userAgent.includes('Linux')
  );
}

export const linux = isLinux();
