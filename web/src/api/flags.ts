// Facts about where the page runs, fixed when the page loads.

export { hosted } from './bridge';

export const linux =
  typeof window !== 'undefined' &&
  typeof navigator !== 'undefined' &&
  navigator.userAgent.includes('Linux');
