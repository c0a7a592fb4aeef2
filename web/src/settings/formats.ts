// How the sliders show their values, and the option lists of the selects.

import type { ChatModel, MonitorChoice } from '../api';
import { AUTO, NONE, PRIMARY } from './edit';
import type { Option } from './rows';

export const formatPixels = (n: number) => `${n} px`;
export const formatScale = (n: number) => `${Math.round(n * 100)}%`;
export const formatSeconds = (n: number) => `${n.toFixed(1)} s`;
export const formatMinutes = (n: number) => (n === 0 ? 'Off' : `${n} min`);

// A stored monitor that isn't connected stays listed and selected, even before the list comes.
export function monitorOptions(monitors: MonitorChoice[], stored: string | null): Option[] {
  const options = [{ value: PRIMARY, label: 'Primary monitor' }];
  for (const m of monitors) options.push({ value: m.name, label: m.label });
  if (stored !== null && !monitors.some((m) => m.name === stored))
    options.push({ value: stored, label: 'Disconnected monitor (using primary)' });
  return options;
}

// The key is named as the desktop names it: Super on Linux, which is also the only host there
// is, whatever its web view's user agent says.
export function openShortcutOptions(superKey: boolean): Option[] {
  return [
    { value: 'Super+Alt+Space', label: superKey ? 'Super + Alt + Space' : 'Win + Alt + Space' },
    { value: 'Ctrl+Alt+N', label: 'Ctrl + Alt + N' },
    { value: 'Ctrl+Alt+H', label: 'Ctrl + Alt + H' },
    { value: NONE, label: 'Off' },
  ];
}

export const CHAT_SHORTCUT_OPTIONS: Option[] = [
  { value: 'Ctrl+Alt+G', label: 'Ctrl + Alt + G' },
  { value: 'Ctrl+Shift+Space', label: 'Ctrl + Shift + Space' },
  { value: 'Alt+Shift+Space', label: 'Alt + Shift + Space' },
  { value: 'Ctrl+Alt+Space', label: 'Ctrl + Alt + Space' },
  { value: 'Alt+Space', label: 'Alt + Space' },
  { value: NONE, label: 'Off' },
];

// A stored model the plan no longer offers is kept, marked, once the list has arrived.
export function modelOptions(models: ChatModel[] | undefined, stored: string | null): Option[] {
  const options = [{ value: AUTO, label: 'Default for your plan' }];
  for (const m of models ?? []) options.push({ value: m.id, label: m.label });
  if (models !== undefined && stored !== null && !models.some((m) => m.id === stored))
    options.push({ value: stored, label: `${stored} (not offered now)` });
  return options;
}

// What a shortcut select shows: the stored text, or "Off" for none.
export const shortcutValue = (stored: string) => (stored === '' ? NONE : stored);
export const shortcutFromValue = (value: string) => (value === NONE ? '' : value);
