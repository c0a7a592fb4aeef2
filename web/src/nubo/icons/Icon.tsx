// Every pictogram of the bar: one path each on a 24-unit grid, drawn in the text colour.

const PATHS = {
  home: 'M4 11.5 12 5l8 6.5M6 10v9a1 1 0 0 0 1 1h2.5v-5h5v5H17a1 1 0 0 0 1-1v-9',
  music:
    'M9 18V6l10-2v12M9 18a2.5 2.5 0 1 1-5 0 2.5 2.5 0 0 1 5 0ZM19 16a2.5 2.5 0 1 1-5 0 2.5 2.5 0 0 1 5 0Z',
  bell: 'M18 16.5V11a6 6 0 1 0-12 0v5.5L4.5 18h15ZM10 20.2a2 2 0 0 0 4 0',
  spark: 'M12 4v16M4 12h16M6.3 6.3l11.4 11.4M17.7 6.3 6.3 17.7',
  gear:
    'M18.79 10.31 20.86 10.42 20.86 13.58 18.79 13.69 18 15.61 19.38 17.15 17.15 19.38 15.61 18 13.69 18.79 13.58 20.86 10.42 20.86 10.31 18.79 8.39 18 6.85 19.38 4.62 17.15 6 15.61 5.21 13.69 3.14 13.58 3.14 10.42 5.21 10.31 6 8.39 4.62 6.85 6.85 4.62 8.39 6 10.31 5.21 10.42 3.14 13.58 3.14 13.69 5.21 15.61 6 17.15 4.62 19.38 6.85 18 8.39ZM15 12a3 3 0 1 1-6 0 3 3 0 0 1 6 0Z',
  prev: 'M6 6h2.4v12H6ZM18.5 6.5v11l-9-5.5Z',
  next: 'M15.6 6H18v12h-2.4ZM5.5 6.5v11l9-5.5Z',
  play: 'M8 5.5v13l10.5-6.5Z',
  pause: 'M8 5.5h2.6v13H8ZM13.4 5.5H16v13h-2.6Z',
  chevronLeft: 'M14.5 6 8.5 12l6 6',
  chevronRight: 'M9.5 6l6 6-6 6',
  terminal: 'M5 7l4 4-4 4M11 16h7',
  timer:
    'M19.5 13.5a7.5 7.5 0 1 1-15 0 7.5 7.5 0 0 1 15 0ZM12 9.5v4l2.5 1.6M10 2.75h4M18.2 6.3 19.5 5',
  plus: 'M12 6v12M6 12h12',
  minus: 'M6 12h12',
  chat: 'M5 5h14a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H9l-3 3.5V16H5a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1Z',
  send: 'M5 12h13M12.5 6.5 18 12l-5.5 5.5',
  stop: 'M7.5 7.5h9v9h-9Z',
  clear: 'M5 7h14M10 7V5h4v2M7 7l1 12h8l1-12',
  video: 'M4 7.5h10.5v9H4ZM14.5 10.5l5-3v9l-5-3Z',
  copy: 'M9 9h10v10H9ZM15 9V5H5v10h4',
  screen: 'M4 5h16v11H4ZM12 16v4M9 20h6',
  close: 'M7 7l10 10M17 7 7 17',
  lock: 'M6 11h12v9H6ZM8 11V8a4 4 0 0 1 8 0v3',
  unlock: 'M6 11h12v9H6ZM8 11V8a4 4 0 0 1 7.7-1.5',
  download: 'M12 4v11M7.5 10.5 12 15l4.5-4.5M5 19h14',
  check: 'M5 12.5l4.5 4.5L19 7.5',
} as const;

export type IconName = keyof typeof PATHS;

const FILLED: ReadonlySet<string> = new Set<IconName>(['prev', 'next', 'play', 'pause', 'stop']);

export const ICON_NAMES = Object.keys(PATHS) as IconName[];

export function isFilledIcon(name: string): boolean {
  return FILLED.has(name);
}

export interface IconProps {
  // A name outside the set draws an empty picture.
  name: IconName | (string & {});
  className?: string;
}

export function Icon({ name, className }: IconProps) {
  const path = (PATHS as Record<string, string>)[name];
  const filled = FILLED.has(name);
  return (
    <svg
      className={className ? `icon ${className}` : 'icon'}
      viewBox="0 0 24 24"
      aria-hidden="true"
      fill={filled ? 'currentColor' : 'none'}
      stroke={filled ? 'none' : 'currentColor'}
    >
      {path && <path d={path} />}
    </svg>
  );
}
