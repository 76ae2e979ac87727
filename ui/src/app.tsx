import { useEffect } from 'preact/hooks';
import { load_profiles } from './app_state';
import { InboxBadge, InboxPanel } from './components/inbox';
import { inbox_open } from './lib/inbox';
import { navigate, use_route } from './lib/router';
import { use_store } from './lib/store';
import { oauth_callback_path } from './mcp/oauth_provider';
import { session } from './mcp/session';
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
            : 'not connected';
  return (
    <button type="button" class={`pill pill-${s.status}`} id="connection-pill" title={s.status === 'failed' ? s.error : undefined} onClick={() => navigate('/')}>
      <span class="dot" /> {text}
    </button>
  );
}

function RecordButton() {
  const recording = use_store(session.recording);
  const steps = use_store(session.recorded);
  return (
    <button type="button" class={recording ? 'record on' : 'record'} id="record-toggle" title="Record the requests you make as the steps of a test" onClick={() => session.recording.set(!recording)}>
      <span class="rec-dot" /> {recording ? `Recording (${steps.length})` : steps.length > 0 ? `Record (${steps.length} kept)` : 'Record'}
    </button>
  );
}

export function App() {
  const { path } = use_route();
  const inbox_shown = use_store(inbox_open);
  useEffect(() => void load_profiles(), []);
  const screen = path === oauth_callback_path ? null : (screens.find((s) => s.path === path) ?? screens[0]);
  const View = screen ? screen.view : OAuthCallbackScreen;
  return (
    <div class={inbox_shown ? 'app with-inbox' : 'app'}>
      <header class="topbar">
        <a
          class="brand"
          href="/"
          onClick={(e) => {
            e.preventDefault();
            navigate('/');
          }}
        >
          <img src="/icon.svg" alt="" width={22} height={22} /> Vireon
        </a>
        <ConnectionPill />
        <span class="spacer" />
        <InboxBadge />
        <RecordButton />
      </header>
      <nav class="sidebar">
        {screens.map((s) => (
          <a
            href={s.path}
            class={screen?.path === s.path ? 'on' : ''}
            onClick={(e) => {
              e.preventDefault();
              navigate(s.path);
            }}
          >
            {s.label}
          </a>
        ))}
      </nav>
      <main class="main">
        <View />
      </main>
      {inbox_shown ? <InboxPanel /> : null}
    </div>
  );
}
