import { useState } from 'preact/hooks';
import { Empty, Section } from '../components/common';
import { LogTable, type LogColumn } from '../components/log_table';
import { format_time } from '../lib/format';
import { notifications, type NotificationEntry } from '../lib/notifications';
import { use_store } from '../lib/store';
import { post_only_note } from '../mcp/proxy_fetch';

const columns: LogColumn<NotificationEntry>[] = [
  { head: 'Time', cell: (n) => <span class="muted">{format_time(n.time)}</span> },
  { head: 'Method', cell: (n) => <code>{n.method}</code> },
  { head: 'Parameters', class: 'one-line', cell: (n) => <code>{n.params === undefined ? '' : JSON.stringify(n.params)}</code> },
];

export function NotificationsScreen() {
  const list = use_store(notifications);
  const [filter, set_filter] = useState('');
  const f = filter.trim().toLowerCase();
  const shown = list.filter(
    (n) =>
      f === '' ||
      n.method.toLowerCase().includes(f) ||
      JSON.stringify(n.params ?? '')
        .toLowerCase()
        .includes(f),
  );
  return (
    <div class="screen">
      <Section
        title={`Notifications (${shown.length} of ${list.length})`}
        actions={
          <button type="button" class="small" id="notifications-clear" onClick={() => notifications.set([])}>
            Clear
          </button>
        }
      >
        <input
          type="search"
          id="notifications-filter"
          placeholder="filter: a method or any text in the parameters"
          value={filter}
          onInput={(e) => set_filter((e.target as HTMLInputElement).value)}
        />
        <p class="muted">
          Every notification the server sent, newest first. {post_only_note} Notifications that come within the answer to a request (progress, log messages,
          list changes a tool call causes) are listed here.
        </p>
        {list.length === 0 ? <Empty>No notifications yet.</Empty> : null}
        <LogTable id="notifications-table" rows={shown} columns={columns} detail={(n) => n.params ?? null} row_data={(n) => ({ 'data-method': n.method })} />
      </Section>
    </div>
  );
}
