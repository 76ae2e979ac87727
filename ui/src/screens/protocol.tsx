import { useState } from 'preact/hooks';
import { CopyButton, Empty, JsonBlock, Section } from '../components/common';
import { format_duration, format_time } from '../lib/format';
import { use_store } from '../lib/store';
import { entry_matches, type ProtocolEntry } from '../mcp/protocol_log';
import { session } from '../mcp/session';

function Row({ e }: { e: ProtocolEntry }) {
  const [open, set_open] = useState(false);
  const text = typeof e.message === 'string' ? e.message : JSON.stringify(e.message);
  return (
    <>
      <tr class={`proto kind-${e.kind}`} onClick={() => set_open(!open)}>
        <td class="nowrap muted">{format_time(e.time)}</td>
        <td class="nowrap" title={e.dir === 'out' ? 'sent' : 'received'}>
          {e.dir === 'out' ? '→ sent' : '← received'}
        </td>
        <td class="nowrap">
          <span class={`badge kind-${e.kind}`}>{e.kind}</span>
        </td>
        <td class="nowrap">{e.method ?? ''}</td>
        <td class="nowrap muted">{e.id !== undefined ? `#${e.id}` : ''}</td>
        <td class="nowrap muted">{e.duration_ms !== undefined ? format_duration(e.duration_ms) : ''}</td>
        <td class="one-line">
          <code>{text}</code>
        </td>
      </tr>
      {open ? (
        <tr class="proto-detail">
          <td colSpan={7}>
            <JsonBlock value={e.message} />
          </td>
        </tr>
      ) : null}
    </>
  );
}

export function ProtocolScreen() {
  const entries = use_store(session.protocol.entries);
  const [filter, set_filter] = useState('');
  const shown = entries.filter((e) => entry_matches(e, filter));
  return (
    <div class="screen">
      <Section
        title={`Protocol (${shown.length} of ${entries.length})`}
        actions={
          <>
            <CopyButton label="Copy" text={() => shown.map((e) => JSON.stringify({ time: new Date(e.time).toISOString(), dir: e.dir, duration_ms: e.duration_ms, message: e.message })).join('\n')} />
            <button type="button" class="small" id="protocol-clear" onClick={() => session.protocol.clear()}>
              Clear
            </button>
          </>
        }
      >
        <input type="search" id="protocol-filter" placeholder="filter: a method or any text; dir:in, dir:out, kind:request, kind:notification…" value={filter} onInput={(e) => set_filter((e.target as HTMLInputElement).value)} />
        {entries.length === 0 ? <Empty>No messages yet.</Empty> : null}
        <table class="list protocol" id="protocol-table">
          <thead>
            <tr>
              <th>Time</th>
              <th>Direction</th>
              <th>Kind</th>
              <th>Method</th>
              <th>Id</th>
              <th>Duration</th>
              <th>Message</th>
            </tr>
          </thead>
          <tbody>
            {shown
              .slice()
              .reverse()
              .map((e) => (
                <Row key={e.seq} e={e} />
              ))}
          </tbody>
        </table>
      </Section>
    </div>
  );
}
