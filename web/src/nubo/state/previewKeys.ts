// Sample events on key presses, for trying the page in an ordinary browser.

import type { NowPlaying } from '../../api';
import type { NuboAction, NuboState } from './types';

export const PREVIEW_TRACK: NowPlaying = {
  title: 'Midnight City',
  artist: 'M83',
  playing: true,
  artwork: null,
  app: 'Spotify',
};

export interface KeyPress {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
  // Whether the key went to a text field; typing there must not add sample requests.
  editable?: boolean;
}

export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}

export function previewAction(
  press: KeyPress,
  state: NuboState,
  makeId: () => string,
): NuboAction | null {
  if (press.editable || press.ctrlKey || press.altKey || press.metaKey) return null;
  switch (press.key) {
    case '1':
      return {
        type: 'permission',
        value: {
          id: makeId(),
          tool: 'Bash',
          command: 'npm install --save-dev vitest',
          cwd: 'D:/projects/Tovalo',
          permission_suggestions: null,
        },
      };
    case '2':
      return {
        type: 'notify',
        value: {
          id: makeId(),
          app: 'Discord',
          title: '#general',
          body: 'anyone up for a match tonight?',
          icon: null,
        },
      };
    case '3':
      return { type: 'media', value: state.media ? null : PREVIEW_TRACK };
    case 'o':
      return { type: 'open', value: !state.open };
    default:
      return null;
  }
}
