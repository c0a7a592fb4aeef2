// General: start at login, the Claude Code hook, updates and the about block.

import {
  appVersion,
  checkForUpdates,
  claudeHookInstalled,
  getAutostart,
  quitApp,
  setAutostart,
  setClaudeHook,
} from '../api';
import { useEffect, useState } from '../shared/react';
import { setting, type TabProps } from './edit';
import { ButtonRow, Section, SwitchRow } from './rows';

const HOOK_ON =
  'On. Claude Code asks here, with Approve, Deny and Always allow. Sessions started before this was turned on still ask in the terminal.';
const HOOK_OFF =
  "Off. Claude Code asks in the terminal. Turn this on to answer from the notch instead; new Claude Code sessions will use it.";

const logged = (command: string) => (error: unknown) =>
  console.error(`tovalo: ${command} failed: ${String(error)}`);

// A host switch: null until its state arrives, with the last change's error.
function useHostFlag(read: () => Promise<boolean>, command: string) {
  const [state, setState] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [live] = useState(() => ({ current: true }));
  const reread = () =>
    read().then((value) => {
      if (live.current) setState(value);
    }, logged(command));
  useEffect(() => {
    live.current = true;
    reread();
    // And again whenever the window comes back to the front: the tray may have changed it.
    window.addEventListener('focus', reread);
    return () => {
      live.current = false;
      window.removeEventListener('focus', reread);
    };
    // Asked each time the tab is shown.
  }, []);
  return { state, setState, error, setError, live, reread };
}

function StartupSection() {
  const flag = useHostFlag(getAutostart, 'get_autostart');
  const change = (enabled: boolean) => {
    flag.setError(null);
    setAutostart(enabled).then(
      (state) => {
        if (flag.live.current) flag.setState(state);
      },
      (error: unknown) => {
        if (!flag.live.current) return;
        flag.setError(String(error));
        // Show what the system really has now.
        flag.reread();
      },
    );
  };
  return (
    <Section title="Startup">
      <SwitchRow
        title="Start at login"
        description={flag.error ?? 'Open Tovalo automatically when you sign in.'}
        on={flag.state === true}
        disabled={flag.state === null}
        onChange={change}
      />
    </Section>
  );
}

function ClaudeSection() {
  const flag = useHostFlag(claudeHookInstalled, 'claude_hook_installed');
  const installed = flag.state === true;
  const toggle = () => {
    flag.setError(null);
    setClaudeHook(!installed).then(
      (state) => {
        if (flag.live.current) flag.setState(state);
      },
      (error: unknown) => {
        if (flag.live.current) flag.setError(String(error));
      },
    );
  };
  return (
    <Section title="Claude Code">
      <ButtonRow
        title="Permission requests in the notch"
        description={flag.error ?? (installed ? HOOK_ON : HOOK_OFF)}
      >
        <button type="button" className="button" disabled={flag.state === null} onClick={toggle}>
          {installed ? 'Turn off' : 'Turn on'}
        </button>
      </ButtonRow>
    </Section>
  );
}

function UpdatesSection({ settings, update }: TabProps) {
  const [status, setStatus] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [live] = useState(() => ({ current: true }));
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, [live]);
  const check = () => {
    setChecking(true);
    setStatus('Checking…');
    checkForUpdates()
      .then(
        (version) =>
          version === null
            ? 'You have the latest version.'
            : `Tovalo ${version} is ready: restart from the card in the notch.`,
        (error: unknown) => `Couldn't check: ${String(error)}`,
      )
      .then((text) => {
        if (!live.current) return;
        setStatus(text);
        setChecking(false);
      });
  };
  return (
    <Section title="Updates">
      <SwitchRow
        title="Check for updates automatically"
        description="Now and then Tovalo looks for a new version, downloads it in the background, and offers to restart into it from the notch."
        on={settings.updates.autoCheck}
        onChange={(on) => setting(update, 'updates', 'autoCheck', on)}
      />
      <ButtonRow title="Check now" description={status ?? 'Look for a new version right away.'}>
        <button type="button" className="button" disabled={checking} onClick={check}>
          Check for updates
        </button>
      </ButtonRow>
    </Section>
  );
}

function AboutSection() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    appVersion().then((v) => {
      if (live) setVersion(v);
    }, logged('the version query'));
    return () => {
      live = false;
    };
  }, []);
  return (
    <Section title="About">
      <div className="about">
        <p className="about-name">
          Tovalo{version !== null && <span className="secondary"> v{version}</span>}
        </p>
        <p className="secondary">
          Open the notch by pointing at the top edge of the screen above it; hold Ctrl and drag it to dock
          it to an edge. Opening Tovalo again while it's running brings you here.
        </p>
      </div>
      <ButtonRow title="Quit Tovalo" description="Close the notch and stop Tovalo until you start it again.">
        <button type="button" className="button" onClick={quitApp}>
          Quit
        </button>
      </ButtonRow>
    </Section>
  );
}

export function GeneralTab(props: TabProps) {
  return (
    <>
      <StartupSection />
      <ClaudeSection />
      <UpdatesSection {...props} />
      <AboutSection />
    </>
  );
}
