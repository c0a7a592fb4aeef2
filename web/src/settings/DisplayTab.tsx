// Display: where the nubo sits, how it opens, when it keeps out of the way and its size.

import {
  defaultSettings,
  isHosted,
  linux,
  listMonitors,
  shortcutCommands,
  sliderRanges,
  SLIDER_SAVE_DELAY_MS,
} from '../api';
import { CommandRow } from './CommandRow';
import { PRIMARY, setting, type TabProps } from './edit';
import {
  formatPixels,
  formatScale,
  monitorOptions,
  openShortcutOptions,
  shortcutFromValue,
  shortcutValue,
} from './formats';
import { windows } from './platform';
import { SelectRow, Section, SliderRow, SwitchRow } from './rows';
import { useOnce } from './usePoll';

export function DisplayTab({ settings, update }: TabProps) {
  const monitors = useOnce(listMonitors, 'list_monitors') ?? [];
  const display = settings.display;
  const commands = shortcutCommands();
  const set = <K extends keyof typeof display>(key: K, value: (typeof display)[K], delay = 0) =>
    setting(update, 'display', key, value, delay);
  return (
    <>
      <Section title="Position">
        <SelectRow
          title="Monitor"
          description="The nubo sits at the top centre of this screen."
          value={display.monitor ?? PRIMARY}
          options={monitorOptions(monitors, display.monitor)}
          onChange={(value) => set('monitor', value === PRIMARY ? null : value)}
        />
        <SliderRow
          title="Distance from top"
          description="At 0 the notch is attached to the top edge. Any gap turns it into a floating nubo."
          value={display.topOffset}
          range={sliderRanges.topOffset}
          format={formatPixels}
          onChange={(value) => set('topOffset', value, SLIDER_SAVE_DELAY_MS)}
        />
      </Section>
      <Section title="Opening">
        <SwitchRow
          title="Open when the pointer rests on the notch"
          description="Push the pointer against the top edge above the notch to open it. With this off, pointing at the closed notch fades it out so you can see what's underneath. Clicks on the closed notch always go through to it."
          on={display.openOnHover}
          onChange={(on) => set('openOnHover', on)}
        />
        {commands ? (
          <CommandRow title="Shortcut to open" purpose="open the notch from any app" command={commands.open} />
        ) : (
          <SelectRow
            title="Shortcut to open"
            description="Opens the notch from any app, with the keyboard; Esc closes it again. Ctrl + Alt + G opens its ChatGPT tab (change that under Accounts)."
            value={shortcutValue(display.shortcut)}
            options={openShortcutOptions(linux || isHosted())}
            onChange={(value) => set('shortcut', shortcutFromValue(value))}
          />
        )}
      </Section>
      <Section title="Staying out of the way">
        <SwitchRow
          title="Shrink when nothing is happening"
          description="With nothing playing and no notification, the notch becomes a thin bar."
          on={display.compactIdle}
          onChange={(on) => set('compactIdle', on)}
        />
        <SwitchRow
          title="Hide during fullscreen apps"
          description="Videos, games and presentations get the whole screen. Claude Code requests still appear."
          on={display.hideInFullscreen}
          onChange={(on) => set('hideInFullscreen', on)}
        />
        {linux && (
          <SwitchRow
            title="GNOME Shell helper for Wayland fullscreen"
            description="Installs and enables a small GNOME Shell extension so apps that talk to Wayland directly (Firefox, GTK4 apps) hide the notch behind them too. It needs one logout to load. X11 apps are detected either way, and a helper you switch off in GNOME's Extensions app stays off."
            on={display.gnomeHelper}
            onChange={(on) => set('gnomeHelper', on)}
          />
        )}
        <SwitchRow
          title="Keep windows below the notch"
          description={
            windows
              ? "Reserves a strip across the top of the screen, like a taskbar, so maximised windows start below the notch. You lose that strip's height across the whole width."
              : 'Only available on Windows for now.'
          }
          on={display.reserveSpace}
          disabled={!windows}
          onChange={(on) => set('reserveSpace', on)}
        />
        {linux && (
          <SwitchRow
            title="Show on every workspace"
            description="Keep the nubo visible when you switch workspaces, instead of only on the one it was opened on."
            on={display.allWorkspaces}
            onChange={(on) => set('allWorkspaces', on)}
          />
        )}
      </Section>
      <Section title="Size">
        <SliderRow
          title="Nubo size"
          description="Scales the nubo and everything in it."
          value={display.scale}
          range={sliderRanges.scale}
          format={formatScale}
          onChange={(value) => set('scale', value, SLIDER_SAVE_DELAY_MS)}
        />
      </Section>
      <div className="actions">
        <button
          type="button"
          className="button"
          onClick={() => update((latest) => ({ ...latest, display: defaultSettings().display }))}
        >
          Reset display settings
        </button>
      </div>
    </>
  );
}
