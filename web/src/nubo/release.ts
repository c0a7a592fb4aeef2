// The page of the newest release: the update endpoint cut after "/releases/latest". A build
// may point it elsewhere through VITE_TOVALO_RELEASE_PAGE.
const DEFAULT_RELEASE_PAGE = 'https://github.com/tovalo-app/tovalo/releases/latest';

const configured: unknown = import.meta.env.VITE_TOVALO_RELEASE_PAGE;

export const RELEASE_PAGE =
  typeof configured === 'string' && configured.startsWith('https://')
    ? configured
    : DEFAULT_RELEASE_PAGE;
