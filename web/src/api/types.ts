// The values that cross between the pages and the host.

export interface DisplaySettings {
  monitor: string | null;
  topOffset: number;
  scale: number;
  openOnHover: boolean;
  compactIdle: boolean;
  hideInFullscreen: boolean;
  gnomeHelper: boolean;
  reserveSpace: boolean;
  allWorkspaces: boolean;
  shortcut: string;
}

// mirror: the desktop's own server shows notifications and the bar mirrors them; barOnly: the
// host serves them itself, so they show only in the bar.
export type NotificationMode = 'mirror' | 'barOnly';

export interface NotificationSettings {
  enabled: boolean;
  durationSecs: number;
  blockedApps: string[];
  mode: NotificationMode;
}

// Who serves the desktop's notifications (notification_service).
export interface NotificationService {
  holder: 'nobody' | 'tovalo' | 'other';
  server: string | null; // the other server's name for itself
  startsOnDemand: boolean; // the bus starts a server for the first notification
}

export interface MediaSettings {
  enabled: boolean;
  ignoredPlayers: string[];
}

export interface CalendarSettings {
  enabled: boolean;
  reminderMinutes: number;
  clientId: string;
  clientSecret: string;
}

export interface ChatGptSettings {
  model: string | null;
  shortcut: string;
}

export interface UpdateSettings {
  autoCheck: boolean;
}

export interface Settings {
  display: DisplaySettings;
  notifications: NotificationSettings;
  media: MediaSettings;
  calendar: CalendarSettings;
  chatgpt: ChatGptSettings;
  updates: UpdateSettings;
}

export type Edge = 'top' | 'left' | 'right';

export type Layout = { mode: 'notch' } | { mode: 'docked'; edge: Edge; x: number; y: number };

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface NowPlaying {
  title: string;
  artist: string;
  playing: boolean;
  artwork: string | null;
  app: string | null;
}

export interface CalendarEvent {
  id: string;
  title: string;
  start: string;
  end: string;
  allDay: boolean;
  location?: string | null;
  link?: string | null;
  calendar?: string;
  color?: string | null;
}

// A sign-in that waits: the one-time address the browser was given (safe to show and copy),
// and why the browser didn't open, when it didn't.
export interface SignInWait {
  url: string;
  browserError: string | null;
}

export interface AccountStatus {
  connected: boolean;
  email?: string | null;
  busy: boolean;
  error?: string | null;
  planUsage: boolean;
  signIn?: SignInWait | null;
}

export interface Accounts {
  google: AccountStatus;
  chatgpt: AccountStatus;
  // false while the host can't save sign-ins (the keyring holding their key is locked)
  kept?: boolean;
  // true while the host is still opening the stored accounts (the keyring hasn't answered yet):
  // both read as signed out until then
  loading?: boolean;
}

export interface ChatModel {
  id: string;
  label: string;
}

export interface CaptureReply {
  id: string;
  preview: string;
}

export interface MonitorChoice {
  name: string;
  label: string;
  primary: boolean;
}

export interface Player {
  id: string;
  label: string;
}

export type PermissionDecision = 'allow' | 'deny' | 'ask' | 'always_allow';

export type MediaAction = 'play_pause' | 'next' | 'previous';

// A conversation turn as sent with a question; callers may keep more members on their turns.
export interface AskTurn {
  role: 'user' | 'assistant';
  text: string;
  screen?: string;
}

export interface PermissionSuggestion {
  type: string;
  rules?: { toolName: string; ruleContent?: string }[];
  behavior?: string;
  destination?: string;
  mode?: string;
  directories?: string[];
}

export interface PermissionRequest {
  id: string;
  tool: string;
  command: string;
  cwd: string;
  permission_suggestions: PermissionSuggestion[] | null;
  // Characters the host cut from the end of `command`; absent when it is whole.
  command_hidden?: number;
}

export interface NotificationItem {
  id: string;
  app: string;
  title: string;
  body: string;
  icon: string | null;
}

export type ChatGptEvent =
  | { kind: 'delta'; id: string; text: string }
  | { kind: 'done'; id: string }
  | { kind: 'error'; id: string; message: string; usage: boolean };

// Every event the host sends, with its payload.
export interface HostEvents {
  'nubo:media': NowPlaying | null;
  'nubo:calendar': CalendarEvent[];
  'nubo:notification': NotificationItem;
  'nubo:permission': PermissionRequest;
  'nubo:permission-cancel': { id: string };
  'nubo:update': { version: string; mode: 'restart' | 'download' | 'package' };
  'nubo:ask': null;
  'nubo:summon': null;
  'nubo:dock': { layout: Layout; shift: [number, number] | null };
  'nubo:hover': boolean;
  'nubo:peek': boolean;
  'nubo:fullscreen': boolean;
  'nubo:grab': boolean;
  'nubo:typing': boolean;
  'nubo:chatgpt': ChatGptEvent;
  'settings:changed': Settings;
  'accounts:changed': Accounts;
}
