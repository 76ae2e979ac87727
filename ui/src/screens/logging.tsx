import { useState } from 'preact/hooks';
import { ErrorText, Empty, Section, use_action } from '../components/common';
import { format_time } from '../lib/format';
import { use_store } from '../lib/store';
import { session } from '../state/session';

const levels = ['debug', 'info', 'notice', 'warning', 'error', 'critical', 'alert', 'emergency'];

export function LoggingScreen() {
  const state = use_store(session.state);
  const logs = use_store(session.logs);
  const [level, set_level] = useState('info');
  const [set_to, set_set_to] = useState<string | null>(null);
  const [busy, error, run] = use_action();
  const connected = state.status === 'connected';
  const supported = connected && state.info.capabilities.logging !== undefined;

  return (
    <div class="screen">
      <Section title="Server log level">
        {!connected ? (
          <Empty>Connect to a server to set its log level.</Empty>
        ) : !supported ? (
          <p class="muted">The server does not declare the logging capability; setting the level may fail.</p>
        ) : null}
        <div class="row">
          <select id="log-level" value={level} onChange={(e) => set_level((e.target as HTMLSelectElement).value)}>
            {levels.map((l) => (
              <option value={l}>{l}</option>
            ))}
          </select>
          <button
            type="button"
            class="primary"
            id="set-log-level"
            disabled={!connected || busy}
            onClick={() =>
              run(async () => {
                await session.request('logging/setLevel', { level });
                set_set_to(level);
              })
            }
          >
            Set level
          </button>
          {set_to ? (
            <span class="ok" id="log-level-set">
              The server's level is now {set_to}.
            </span>
          ) : null}
        </div>
        <ErrorText error={error} />
      </Section>
      <Section
        title={`Log notifications (${logs.length})`}
        actions={
          <button type="button" class="small" onClick={() => session.logs.set([])}>
            Clear
          </button>
        }
      >
        {logs.length === 0 ? (
          <p class="muted waiting-note" id="log-waiting">
            No log messages yet. They arrive only while the server answers a request of yours (a tool call that logs, say): Vireon's proxy forwards POST
            requests only, so what a server logs on its own stream (GET), such as a timer's messages, never reaches this page.
          </p>
        ) : null}
        <div class="table-wrap">
          <table class="list log" id="log-table">
            <tbody>
              {logs
                .slice()
                .reverse()
                .map((l) => (
                  <tr class={`level-${l.level}`}>
                    <td class="nowrap muted">{format_time(l.time)}</td>
                    <td class="nowrap">
                      <span class={`badge level-${l.level}`}>{l.level}</span>
                    </td>
                    <td class="nowrap muted">{l.logger ?? ''}</td>
                    <td>
                      <code>{typeof l.data === 'string' ? l.data : JSON.stringify(l.data)}</code>
                    </td>
                  </tr>
                ))}
            </tbody>
          </table>
        </div>
      </Section>
    </div>
  );
}
