import { useState } from 'preact/hooks';
import { CopyButton, Empty, Section } from '../components/common';
import { LogTable, type LogColumn } from '../components/log_table';
import { format_duration, format_time } from '../lib/format';
import { use_store } from '../lib/store';
import { entry_matches, log_limits, type ProtocolEntry } from '../mcp/protocol_log';
import { session } from '../state/session';

const columns: LogColumn<ProtocolEntry>[] = [
  { head: 'Time', cell: (e) => <span class="muted">{format_time(e.time)}</span> },
  { head: 'Direction', cell: (e) => <span title={e.dir === 'out' ? 'sent' : 'received'}>{e.dir === 'out' ? '→ sent' : '← received'}</span> },
  { head: 'Kind', cell: (e) => <span class={`badge kind-${e.kind}`}>{e.kind}</span> },
  { head: 'Method', cell: (e) => e.method ?? '' },
  { head: 'Id', cell: (e) => <span class="muted">{e.id !== undefined ? `#${e.id}` : ''}</span> },
  { head: 'Duration', cell: (e) => <span class="muted">{e.duration_ms !== undefined ? format_duration(e.duration_ms) : ''}</span> },
  { head: 'Message', class: 'one-line', cell: (e) => <code>{e.preview ?? (typeof e.message === 'string' ? e.message : JSON.stringify(e.message))}</code> },
];

export function ProtocolScreen() {
  const entries = use_store(session.protocol.entries);
  const dropped = use_store(session.protocol.dropped);
  const [filter, set_filter] = useState('');
  const shown = entries.filter((e) => entry_matches(e, filter));
  return (
    <div class="screen">
      <Section
        title={`Protocol (${shown.length} of ${entries.length})`}
        actions={
          <>
            <CopyButton
              label="Copy"
              text={() =>
                shown
                  .map((e) => JSON.stringify({ time: new Date(e.time).toISOString(), dir: e.dir, duration_ms: e.duration_ms, message: e.message }))
                  .join('\n')
              }
            />
            <button type="button" class="small" id="protocol-clear" onClick={() => session.protocol.clear()}>
              Clear
            </button>
          </>
        }
      >
        <input
          type="search"
          id="protocol-filter"
          placeholder="filter: a method or any text; dir:in, dir:out, kind:request, kind:notification…"
          value={filter}
          onInput={(e) => set_filter((e.target as HTMLInputElement).value)}
        />
        {entries.length === 0 ? <Empty>No messages yet.</Empty> : null}
        {dropped > 0 ? (
          <p class="muted" id="protocol-dropped">
            {dropped.toLocaleString('en')} older message{dropped === 1 ? ' was' : 's were'} dropped: the page keeps the newest{' '}
            {Math.round(log_limits.chars / 1e6)} MB of message text, at most {log_limits.entries.toLocaleString('en')} messages.
          </p>
        ) : null}
        <LogTable id="protocol-table" rows={shown} columns={columns} detail={(e) => e.message} row_class={(e) => `row-${e.kind}`} />
      </Section>
    </div>
  );
}
