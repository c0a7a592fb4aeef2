// Which apps the Notifications tab lists and whether each may notify. Names are compared
// without regard to letter case, as the host compares them when it filters.

import type { ToggleItem } from './rows';

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const among = (name: string, list: readonly string[]) => list.some((other) => same(name, other));

export interface AppLists {
  // The apps that sent notifications lately, then blocked names found nowhere else, so a
  // blocked app can always be turned back on.
  recent: ToggleItem[];
  // The other apps that can notify; absent until the host has listed them.
  others: ToggleItem[] | undefined;
}

export function appLists(recent: string[], others: string[] | undefined, blocked: string[]): AppLists {
  const item = (name: string): ToggleItem => ({ key: name, label: name, on: !among(name, blocked) });
  const known = others ?? [];
  const first = [...recent, ...blocked.filter((name) => !among(name, recent) && !among(name, known))];
  return {
    recent: first.map(item),
    others: others?.filter((name) => !among(name, first)).map(item),
  };
}

// Turning an app on removes every spelling of it from the blocked list; turning it off adds it.
export function withApp(blocked: string[], name: string, on: boolean): string[] {
  return on ? blocked.filter((other) => !same(other, name)) : [...blocked, name];
}
