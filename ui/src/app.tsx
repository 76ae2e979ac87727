import { useEffect, useState } from 'preact/hooks';
import { load_profiles, profiles } from './state/profiles';
import { theme, type Theme } from './lib/prefs';
import { InboxBadge, InboxPanel } from './components/inbox';
import { ReloadCutNote } from './components/reload_cut_note';
import { inbox_open } from './lib/inbox';
import { navigate, use_route } from './lib/router';
import { flush_kept_stores, use_store } from './lib/store';
import { keep_work_for_reload } from './state/work';
import { note_refused_on_unload } from './mcp/reload_cut';
import { oauth_callback_path } from './mcp/oauth_provider';
import { session } from './state/session';
import { CloudScreen } from './screens/cloud';
import { ConnectScreen } from './screens/connect';
import { LoggingScreen } from './screens/logging';
import { NotificationsScreen } from './screens/notifications';
import { OAuthCallbackScreen } from './screens/oauth_callback';
import { ProfilesScreen } from './screens/profiles';
import { PromptsScreen } from './screens/prompts';
import { ProtocolScreen } from './screens/protocol';
import { ResourcesScreen } from './screens/resources';
import { RootsScreen } from './screens/roots';
import { RunsScreen } from './screens/runs';
import { TasksScreen } from './screens/tasks';
import { TestsScreen } from './screens/tests';
import { ToolsScreen } from './screens/tools';
import { TunnelScreen } from './screens/tunnel';

const screens: { path: string; label: string; view: () => preact.JSX.Element }[] = [
  { path: '/', label: 'Connect', view: ConnectScreen },
  { path: '/profiles', label: 'Profiles', view: ProfilesScreen },
  { path: '/tools', label: 'Tools', view: ToolsScreen },
  { path: '/prompts', label: 'Prompts', view: PromptsScreen },
  { path: '/resources', label: 'Resources', view: ResourcesScreen },
  { path: '/tasks', label: 'Tasks', view: TasksScreen },
  { path: '/roots', label: 'Roots', view: RootsScreen },
  { path: '/logs', label: 'Logging', view: LoggingScreen },
  { path: '/notifications', label: 'Notifications', view: NotificationsScreen },
  { path: '/protocol', label: 'Protocol', view: ProtocolScreen },
  { path: '/tests', label: 'Tests', view: TestsScreen },
  { path: '/runs', label: 'Run results', view: RunsScreen },
  { path: '/cloud', label: 'Cloud', view: CloudScreen },
  { path: '/tunnel', label: 'Tunnel', view: TunnelScreen },
];

function ConnectionPill() {
  const s = use_store(session.state);
  const text =
    s.status === 'connected'
      ? `${s.info.name} ${s.info.version}`
      : s.status === 'connecting'
        ? 'connecting…'
        : s.status === 'redirecting'
          ? 'signing in…'
          : s.status === 'failed'
            ? 'connection failed'
            : s.status === 'lost'
              ? 'disconnected: session lost'
              : 'not connected';
  return (
    <button
      type="button"
      class={`pill pill-${s.status}`}
      id="connection-pill"
      title={s.status === 'failed' || s.status === 'lost' ? s.error : undefined}
      onClick={() => navigate('/')}
    >
      <span class="dot" /> {text}
    </button>
  );
}

function RecordButton() {
  const recording = use_store(session.recording);
  const steps = use_store(session.recorded);
  return (
    <button
      type="button"
      class={recording ? 'record on' : 'record'}
      id="record-toggle"
      title="Record the requests you make as the steps of a test"
      onClick={() => session.recording.set(!recording)}
    >
      <span class="rec-dot" /> {recording ? `Recording (${steps.length})` : steps.length > 0 ? `Record (${steps.length} kept)` : 'Record'}
    </button>
  );
}

const theme_names: Record<Theme, string> = { system: 'system', light: 'light', dark: 'dark' };
const next_theme: Record<Theme, Theme> = { system: 'light', light: 'dark', dark: 'system' };

function ThemeToggle() {
  const t = use_store(theme);
  return (
    <button
      type="button"
      class="topbar-button"
      id="theme-toggle"
      title="Light, dark, or as the system says (kept in this browser)"
      onClick={() => theme.set(next_theme[t])}
    >
      <span aria-hidden="true">◐</span> <span class="wide-only">Theme: </span>
      {theme_names[t]}
    </button>
  );
}

/** After a reload: the page was connected, and offers to connect there again. */
function ReloadOffer() {
  const s = use_store(session.state);
  const kept = use_store(session.last_target);
  const file = use_store(profiles);
  const [busy, set_busy] = useState(false);
  if (!kept || s.status !== 'disconnected') return null;
  const profile = kept.profile_id ? file?.profiles.find((p) => p.id === kept.profile_id) : undefined;
  if (kept.profile_id && !file) return null;
  return (
    <div class="reload-offer" role="status" id="reload-offer">
      {/* One item of the row: its words stay together, the full stop with them. */}
      <span>
        Before the page was reloaded it was connected to <code>{kept.server_url}</code>
        {profile ? ` (profile ${profile.name})` : ''}.
      </span>
      <button
        type="button"
        class="small primary"
        id="reload-reconnect"
        disabled={busy}
        onClick={() => {
          set_busy(true);
          void session.connect({ server_url: profile?.server_url ?? kept.server_url, profile }).finally(() => set_busy(false));
        }}
      >
        Connect again
      </button>
      <button type="button" class="small ghost" onClick={() => session.last_target.set(null)}>
        Dismiss
      </button>
    </div>
  );
}

// Steps recorded and not saved are kept across a reload, not when the tab closes: ask first.
addEventListener('beforeunload', (e) => {
  // Going to a sign-in page comes back to this tab, whose session storage keeps the steps.
  if (session.recorded.get().length > 0 && session.state.get().status !== 'redirecting') {
    e.preventDefault();
    e.returnValue = '';
  }
});

// The page goes (a reload, say): what waits for the person is refused at once, so that the server
// does not wait out its own time-out, and what the person picked and typed is kept.
addEventListener('pagehide', () => {
  note_refused_on_unload(session.refuse_on_unload());
  keep_work_for_reload();
  flush_kept_stores();
});

export function App() {
  const { path } = use_route();
  const inbox_shown = use_store(inbox_open);
  const [menu, set_menu] = useState(false);
  useEffect(() => void load_profiles(), []);
  useEffect(() => set_menu(false), [path]);
  const screen = path === oauth_callback_path ? null : (screens.find((s) => s.path === path) ?? screens[0]);
  const View = screen ? screen.view : OAuthCallbackScreen;
  return (
    <div class={`app${inbox_shown ? ' with-inbox' : ''}${menu ? ' menu-open' : ''}`}>
      <header class="topbar">
        <button type="button" class="topbar-button menu-toggle" id="menu-toggle" aria-expanded={menu} aria-controls="sidebar" onClick={() => set_menu(!menu)}>
          ☰ <span class="menu-label">{screen?.label ?? 'Menu'}</span>
        </button>
        <a
          class="brand"
          href="/"
          onClick={(e) => {
            e.preventDefault();
            navigate('/');
          }}
        >
          <img src="/icon.svg" alt="Vireon" width={22} height={22} /> <span class="brand-name">Vireon</span>
        </a>
        <ConnectionPill />
        <span class="spacer" />
        <InboxBadge />
        <RecordButton />
        <ThemeToggle />
      </header>
      <nav class="sidebar" id="sidebar">
        {screens.map((s) => (
          <a
            href={s.path}
            class={screen?.path === s.path ? 'on' : ''}
            onClick={(e) => {
              e.preventDefault();
              set_menu(false);
              navigate(s.path);
            }}
          >
            {s.label}
          </a>
        ))}
      </nav>
      <main class="main">
        <ReloadOffer />
        <ReloadCutNote />
        <View />
      </main>
      {inbox_shown ? <InboxPanel /> : null}
    </div>
  );
}
