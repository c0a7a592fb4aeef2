// Media: following players on or off, and which players the nubo follows.

import { mediaPlayers, type Player } from '../api';
import { setting, type TabProps } from './edit';
import { Note, Section, SwitchRow, ToggleList } from './rows';
import { usePoll } from './usePoll';

const noPlayers: Player[] = [];

// Players are told apart by their exact id.
function withPlayer(ignored: string[], id: string, on: boolean): string[] {
  return on ? ignored.filter((other) => other !== id) : [...ignored, id];
}

export function MediaTab({ settings, update }: TabProps) {
  const players = usePoll(mediaPlayers, noPlayers, 'media_players');
  const media = settings.media;
  const items = players.map((p) => ({ key: p.id, label: p.label, on: !media.ignoredPlayers.includes(p.id) }));
  return (
    <>
      <Section title="Media">
        <SwitchRow
          title="Show media in the nubo"
          description="Track, artwork and playback controls for whatever is playing."
          on={media.enabled}
          onChange={(on) => setting(update, 'media', 'enabled', on)}
        />
      </Section>
      <Section title="Players">
        <ToggleList
          items={items}
          emptyText="Players show up here while they're open. Turn one off (a browser, say) and the nubo shows the next one instead."
          onToggle={(item, on) =>
            update((latest) => ({
              ...latest,
              media: { ...latest.media, ignoredPlayers: withPlayer(latest.media.ignoredPlayers, item.key, on) },
            }))
          }
        />
      </Section>
      {!media.enabled && <Note>Media is off, so these player choices have no effect right now.</Note>}
    </>
  );
}
