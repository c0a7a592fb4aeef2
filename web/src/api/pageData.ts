// What the host writes into the document for the page's first drawing: the bar's layout and the
// display settings, read before the first render so that render is already the right one. The
// commands asked at start still bring the same values and everything after them.

import { defaultSettings } from './defaults';
import type { DisplaySettings, Settings } from './types';

// The id the host gives the JSON data block.
export const PAGE_DATA_ID = '__TOVALO_PAGE_DATA__';

export interface PageData {
  layout?: unknown;
  display?: unknown;
  shortcutCommands?: unknown;
}

// The command lines that act as the two shortcuts, for a desktop that lets no app take keys:
// the user binds them in the desktop's own keyboard settings.
export interface ShortcutCommands {
  open: string;
  chatgpt: string;
}

// An absent or unreadable block gives nothing: the page then waits for its replies.
export function readPageData(doc: Document | undefined = globalThis.document): PageData {
  const text = doc?.getElementById(PAGE_DATA_ID)?.textContent;
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as PageData) : {};
  } catch {
    return {};
  }
}

// Taken once, when the page loads.
export const pageData: PageData = readPageData();

// The page defaults with every display value the document carries whose type is right.
export function startSettings(data: PageData = pageData): Settings {
  const settings = defaultSettings();
  const given = data.display;
  if (!given || typeof given !== 'object') return settings;
  const display = settings.display as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(given as Record<string, unknown>)) {
    if (!(key in display)) continue;
    const fits =
      key === 'monitor'
        ? value === null || typeof value === 'string'
        : typeof value === typeof display[key] &&
          (typeof value !== 'number' || Number.isFinite(value));
    if (fits) display[key] = value;
  }
  return { ...settings, display: display as unknown as DisplaySettings };
}

// The Settings page's document carries them only on such desktops; anything else gives none.
export function shortcutCommands(data: PageData = pageData): ShortcutCommands | null {
  const given = data.shortcutCommands as Record<string, unknown> | undefined;
  if (!given || typeof given !== 'object') return null;
  const { open, chatgpt } = given;
  return typeof open === 'string' && typeof chatgpt === 'string' && open !== '' && chatgpt !== ''
    ? { open, chatgpt }
    : null;
}
