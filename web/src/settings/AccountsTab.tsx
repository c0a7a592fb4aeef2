// Accounts: Google Calendar with its sign-in client, and ChatGPT with its model and shortcut.
// The sign-ins are the host's; the tab starts them and shows what the host reports.

import {
  CLIENT_FIELD_SAVE_DELAY_MS,
  SIGN_IN_CANCELLED,
  SLIDER_SAVE_DELAY_MS,
  chatgptCancelSignIn,
  chatgptConnect,
  chatgptDisconnect,
  chatgptModels,
  chatgptOpenUsage,
  copyText,
  googleCancelSignIn,
  googleConnect,
  googleDisconnect,
  openLink,
  shortcutCommands,
  sliderRanges,
  useAccounts,
  type AccountStatus,
  type ChatModel,
  type Settings,
} from '../api';
import { useEffect, useState, type ReactNode } from '../shared/react';
import { AUTO, setting, type TabProps } from './edit';
import {
  CHAT_SHORTCUT_OPTIONS,
  formatMinutes,
  modelOptions,
  shortcutFromValue,
  shortcutValue,
} from './formats';
import { CommandRow } from './CommandRow';
import { Banner, ButtonRow, SelectRow, Section, SliderRow, SwitchRow, TextRow } from './rows';

const CLOUD_CONSOLE_CREDENTIALS = 'https://console.cloud.google.com/apis/credentials';
const CLIENT_ID_EXAMPLE = '1234567890-abc.apps.googleusercontent.com';

type Run = (action: () => Promise<void>) => void;

interface AccountTexts {
  connected: ReactNode;
  idle: string;
}

// The one-time address a waiting sign-in gave the browser, to open in one by hand.
function SignInAddress({ url }: { url: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <span className="sign-in-link">
      <code className="command">{url}</code>{' '}
      <button
        type="button"
        className="link-button"
        aria-label="Copy the sign-in address"
        onClick={() =>
          copyText(url).then(
            () => setCopied(true),
            () => setCopied(false),
          )
        }
      >
        {copied ? 'Copied' : 'Copy'}
      </button>
    </span>
  );
}

function waitingText(status: AccountStatus): ReactNode {
  const wait = status.signIn;
  if (!wait) return 'Waiting for the browser…';
  if (wait.browserError !== null)
    return (
      <>
        Tovalo couldn't open a browser. Open this address in one to sign in, then come back here:{' '}
        <SignInAddress url={wait.url} />
      </>
    );
  return (
    <>
      Finish signing in in your browser, then come back here. The sign-in page is at{' '}
      <SignInAddress url={wait.url} />
    </>
  );
}

function description(status: AccountStatus, texts: AccountTexts, loading: boolean): ReactNode {
  if (loading) return 'Opening your saved account…';
  if (status.busy) return waitingText(status);
  if (status.error) return status.error;
  return status.connected ? texts.connected : texts.idle;
}

function AccountRow({
  title,
  status,
  texts,
  connectLabel,
  connect,
  cancel,
  disconnect,
  run,
  loading,
}: {
  title: string;
  status: AccountStatus;
  texts: AccountTexts;
  connectLabel: string;
  connect(): Promise<void>;
  cancel(): void;
  disconnect(): Promise<void>;
  run: Run;
  loading: boolean;
}) {
  let button: ReactNode;
  // Signed out is not known yet: a Connect now would only wait for the stored account.
  if (loading)
    button = (
      <button type="button" className="button" disabled>
        Loading…
      </button>
    );
  else if (status.busy)
    button = (
      <button type="button" className="button" onClick={cancel}>
        Cancel
      </button>
    );
  else if (status.connected)
    button = (
      <button type="button" className="button" onClick={() => run(disconnect)}>
        Disconnect
      </button>
    );
  else
    button = (
      <button type="button" className="button is-primary" onClick={() => run(connect)}>
        {connectLabel}
      </button>
    );
  return (
    <ButtonRow
      title={title}
      description={description(status, texts, loading)}
      danger={!loading && (Boolean(status.error) || Boolean(status.busy && status.signIn?.browserError))}
    >
      {button}
    </ButtonRow>
  );
}

const asWho = (email: string | null | undefined) => (email ? ` as ${email}` : '');

// Keeps its own text, so typing is never overtaken by a save; a new stored value replaces it.
function ClientField({
  title,
  stored,
  secret,
  onType,
}: {
  title: string;
  stored: string;
  secret?: boolean;
  onType(text: string): void;
}) {
  const [text, setText] = useState(stored);
  useEffect(() => setText(stored), [stored]);
  return (
    <ButtonRow title={title}>
      <input
        className="field"
        type={secret ? 'password' : 'text'}
        aria-label={title}
        value={text}
        placeholder={secret ? undefined : CLIENT_ID_EXAMPLE}
        spellCheck={false}
        autoComplete="off"
        autoCapitalize="off"
        autoCorrect="off"
        onChange={(event) => {
          setText(event.currentTarget.value);
          onType(event.currentTarget.value);
        }}
      />
    </ButtonRow>
  );
}

function GoogleClientSection({ settings, update }: TabProps) {
  // Decided when the tab opens; it doesn't close again while the user types.
  const [form, setForm] = useState(() => settings.calendar.clientId.trim() === '');
  const calendar = settings.calendar;
  const type = (key: 'clientId' | 'clientSecret') => (text: string) =>
    setting(update, 'calendar', key, text, CLIENT_FIELD_SAVE_DELAY_MS);
  if (!form)
    return (
      <Section title="Google sign-in client">
        <ButtonRow title="Client" description={`Using client ${calendar.clientId.slice(0, 18)}…`}>
          <button type="button" className="button" onClick={() => setForm(true)}>
            Change
          </button>
        </ButtonRow>
      </Section>
    );
  return (
    <Section title="Google sign-in client">
      <ClientField title="Client ID" stored={calendar.clientId} onType={type('clientId')} />
      <ClientField title="Client secret" stored={calendar.clientSecret} secret onType={type('clientSecret')} />
      <TextRow>
        <div className="row-description">
          Google asks every app that reads calendars to sign in with its own client. Making one takes a few minutes
          in{' '}
          <button type="button" className="link-button" onClick={() => openLink(CLOUD_CONSOLE_CREDENTIALS)}>
            Google Cloud Console
          </button>
          :
          <ol className="steps">
            <li>Create a project, then enable the Google Calendar API for it.</li>
            <li>Set up the OAuth consent screen as External, and add your Google account as a test user.</li>
            <li>Under Credentials, create an OAuth client ID of type Desktop app.</li>
            <li>Paste its client ID and client secret here, then choose Connect above.</li>
          </ol>
        </div>
      </TextRow>
    </Section>
  );
}

// The plan's models, asked each time ChatGPT becomes usable; absent while it isn't.
function useModels(usable: boolean): ChatModel[] | undefined {
  const [models, setModels] = useState<ChatModel[] | undefined>(undefined);
  useEffect(() => {
    if (!usable) {
      setModels(undefined);
      return;
    }
    let live = true;
    chatgptModels().then(
      (list) => {
        if (live) setModels(list);
      },
      (error: unknown) => {
        console.error(`tovalo: chatgpt_models failed: ${String(error)}`);
        if (live) setModels([]);
      },
    );
    return () => {
      live = false;
    };
  }, [usable]);
  return models;
}

function ChatGptSection({
  settings,
  update,
  status,
  run,
  loading,
}: TabProps & { status: AccountStatus; run: Run; loading: boolean }) {
  const usable = status.connected && status.planUsage;
  const models = useModels(usable);
  const chatgpt: Settings['chatgpt'] = settings.chatgpt;
  const commands = shortcutCommands();
  const connected = status.planUsage ? (
    `Signed in${asWho(status.email)}. Questions in the notch's ChatGPT tab use your plan's included usage.`
  ) : (
    <>
      Signed in, but Tovalo isn't allowed to use your ChatGPT plan, so it can't answer.{' '}
      <button type="button" className="link-button" onClick={() => run(() => chatgptConnect(true))}>
        Allow plan usage
      </button>
    </>
  );
  return (
    <Section title="ChatGPT">
      <AccountRow
        title="ChatGPT"
        status={status}
        texts={{
          connected,
          idle: 'Sign in with your ChatGPT account to ask questions from the notch. Uses your Plus or Pro plan; no API key needed.',
        }}
        connectLabel="Sign in with ChatGPT"
        connect={() => chatgptConnect(false)}
        cancel={chatgptCancelSignIn}
        disconnect={chatgptDisconnect}
        run={run}
        loading={loading}
      />
      {/* Shown signed out too: the key is taken from other apps either way, so it can be freed. */}
      {commands ? (
        <CommandRow title="Shortcut" purpose="open the notch's ChatGPT tab from any app" command={commands.chatgpt} />
      ) : (
        <SelectRow
          title="Shortcut"
          description="Opens the notch's ChatGPT tab from any app, ready to type. Esc or a click elsewhere closes it."
          value={shortcutValue(chatgpt.shortcut)}
          options={CHAT_SHORTCUT_OPTIONS}
          onChange={(value) => setting(update, 'chatgpt', 'shortcut', shortcutFromValue(value))}
        />
      )}
      {usable && (
        <>
          <SelectRow
            title="Model"
            description="The models your ChatGPT plan offers to apps."
            value={chatgpt.model ?? AUTO}
            options={modelOptions(models, chatgpt.model)}
            onChange={(value) => setting(update, 'chatgpt', 'model', value === AUTO ? null : value)}
          />
          <ButtonRow
            title="Usage"
            description="Answers count against your ChatGPT plan's limits, the same as using ChatGPT itself."
          >
            <button type="button" className="button" onClick={() => chatgptOpenUsage()}>
              See usage
            </button>
          </ButtonRow>
        </>
      )}
      <TextRow>
        <div className="row-description">
          Conversations aren't saved by Tovalo, and are sent with storage turned off. You can remove Tovalo's access
          any time in ChatGPT's settings.
        </div>
      </TextRow>
    </Section>
  );
}

export function AccountsTab({ settings, update }: TabProps) {
  const accounts = useAccounts();
  const [banner, setBanner] = useState<string | null>(null);
  const [live] = useState(() => ({ current: true }));
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, [live]);
  const run: Run = (action) => {
    setBanner(null);
    action().catch((error: unknown) => {
      // A sign-in the user cancelled ends as they asked: nothing to tell.
      if (live.current && error !== SIGN_IN_CANCELLED) setBanner(String(error));
    });
  };
  const google = accounts.google;
  const loading = accounts.loading === true;
  return (
    <>
      {banner !== null && <Banner>{banner}</Banner>}
      {accounts.kept === false && (
        <Banner>
          Your keyring is locked, so sign-ins won't be kept when Tovalo quits. Unlock it and they are saved at once.
        </Banner>
      )}
      <Section title="Google Calendar">
        <AccountRow
          title="Google Calendar"
          status={google}
          texts={{
            connected: `Connected${asWho(google.email)}. Events come from the calendars you show in Google Calendar.`,
            idle: "See your next event on the notch's Home, with a reminder before it starts. Tovalo only reads your calendars.",
          }}
          connectLabel="Connect"
          connect={googleConnect}
          cancel={googleCancelSignIn}
          disconnect={googleDisconnect}
          run={run}
          loading={loading}
        />
        <SwitchRow
          title="Show events in the notch"
          description="The next event on Home, and a dot on each day that has something on."
          on={settings.calendar.enabled}
          onChange={(on) => setting(update, 'calendar', 'enabled', on)}
        />
        <SliderRow
          title="Remind me before events"
          description="A card drops down from the notch, like a notification."
          value={settings.calendar.reminderMinutes}
          range={sliderRanges.reminderMinutes}
          format={formatMinutes}
          onChange={(value) => setting(update, 'calendar', 'reminderMinutes', value, SLIDER_SAVE_DELAY_MS)}
        />
      </Section>
      <GoogleClientSection settings={settings} update={update} />
      <ChatGptSection settings={settings} update={update} status={accounts.chatgpt} run={run} loading={loading} />
    </>
  );
}
