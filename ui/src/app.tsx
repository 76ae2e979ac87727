import { useEffect } from 'preact/hooks';
import { load_profiles } from './app_state';
import { navigate, use_route } from './lib/router';
import { use_store } from './lib/store';
import { oauth_callback_path } from './mcp/oauth_provider';
import { session } from './mcp/session';
import { CloudScreen } from './screens/cloud';
import { ConnectScreen } from './screens/connect';
import { LoggingScreen } from './screens/logging';
import { OAuthCallbackScreen } from './screens/oauth_callback';
import { ProfilesScreen } from './screens/profiles';
import { ProtocolScreen } from './screens/protocol';
import { ResourcesScreen } from './screens/resources';
import { RunsScreen } from './screens/runs';
import { TestsScreen } from './screens/tests';
import { ToolsScreen } from './screens/tools';
import { TunnelScreen } from './screens/tunnel';

const screens: { path: string; label: string; view: () => preact.JSX.Element }[] = [
  { path: '/', label: 'Connect', view: ConnectScreen },
  { path: '/profiles', label: 'Profiles', view: ProfilesScreen },
  { path: '/tools', label: 'Tools', view: ToolsScreen },
  { path: '/resources', label: 'Resources', view: ResourcesScreen },
  { path: '/logs', label: 'Logging', view: LoggingScreen },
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
  useEffect(() => void load_profiles(), []);
  const screen = path === oauth_callback_path ? null : (screens.find((s) => s.path === path) ?? screens[0]);
  const View = screen ? screen.view : OAuthCallbackScreen;
  return (
    <div class="app">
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
    </div>
  );
}
