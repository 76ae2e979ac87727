import { useEffect, useMemo, useState } from 'preact/hooks';
import { format_duration, format_time, pretty } from '../lib/format';
import { inbox, inbox_open, inbox_settled, type InboxItem, type SettledItem } from '../lib/inbox';
import { use_store } from '../lib/store';
import { initial_value, schema_to_field, type FormValue, type JsonSchema } from '../logic/schema_form';
import {
  elicitation_accept,
  elicitation_answer,
  sampling_rejection,
  sampling_reply,
  sampling_reply_from_json,
  type Built,
  type SamplingDraft,
} from '../mcp/answers';
import { FormErrors, JsonBlock } from './common';
import { MessagesView } from './content_view';
import { SchemaForm } from './schema_form_view';

type Obj = Record<string, unknown>;

/** Re-renders every second while `on`, for the waiting times. */
function use_clock(on: boolean): number {
  const [now, set_now] = useState(Date.now());
  useEffect(() => {
    if (!on) return;
    set_now(Date.now());
    const t = setInterval(() => set_now(Date.now()), 1000);
    return () => clearInterval(t);
  }, [on]);
  return now;
}

function waited(since: number, now: number): string {
  const s = Math.max(0, Math.floor((now - since) / 1000));
  return s < 60 ? `${s} s` : `${Math.floor(s / 60)} min ${s % 60} s`;
}

/** The top bar's badge: how many requests wait and how long the oldest has. */
export function InboxBadge() {
  const items = use_store(inbox);
  const open = use_store(inbox_open);
  const now = use_clock(items.length > 0);
  const oldest = items.length > 0 ? Math.min(...items.map((i) => i.received)) : null;
  return (
    <button
      type="button"
      id="inbox-badge"
      class={items.length > 0 ? 'inbox-badge waiting' : 'inbox-badge'}
      title="Requests from the server that wait for your answer"
      aria-expanded={open}
      onClick={() => inbox_open.set(!open)}
    >
      Inbox <span class="count">{items.length}</span>
      {oldest !== null ? <span class="oldest"> · oldest {waited(oldest, now)}</span> : null}
    </button>
  );
}

function ItemHead({ item, now, title }: { item: InboxItem; now: number; title: string }) {
  return (
    <header class="inbox-head">
      <strong>{title}</strong> <code class="muted">{item.method}</code>
      {item.task_id ? <span class="badge">as a task</span> : null}
      <span class="spacer" />
      <span class="muted">waiting {waited(item.received, now)}</span>
      {item.origin ? (
        <div class="muted origin">
          asked during <code>{item.origin}</code>
        </div>
      ) : (
        <div class="muted origin">asked outside any request of this page that Vireon knows of</div>
      )}
    </header>
  );
}

function ModelPreferences({ prefs }: { prefs: Obj }) {
  const hints = Array.isArray(prefs.hints) ? (prefs.hints as Obj[]).map((h) => String(h.name ?? '')).filter((n) => n !== '') : [];
  const priorities = (['costPriority', 'speedPriority', 'intelligencePriority'] as const).filter((k) => typeof prefs[k] === 'number');
  return (
    <span>
      {hints.length > 0 ? `hints ${hints.join(', ')}` : 'no hints'}
      {priorities.map((k) => ` · ${k.replace('Priority', '')} ${String(prefs[k])}`)}
    </span>
  );
}

function SamplingItem({ item, now }: { item: InboxItem; now: number }) {
  const p = item.params;
  const tools = Array.isArray(p.tools) ? (p.tools as Obj[]) : [];
  const with_tools = tools.length > 0 || p.toolChoice !== undefined;
  const hint = Array.isArray((p.modelPreferences as Obj | undefined)?.hints) ? String(((p.modelPreferences as Obj).hints as Obj[])[0]?.name ?? '') : '';
  const [draft, set_draft] = useState<SamplingDraft>({ role: 'assistant', text: '', model: hint || 'written-by-hand', stop_reason: 'endTurn' });
  const [mode, set_mode] = useState<'form' | 'json'>('form');
  const [json, set_json] = useState('');
  const [reason, set_reason] = useState('');
  const [errors, set_errors] = useState<string[]>([]);
  useEffect(() => set_errors([]), [draft, json, mode]);
  const built = (): Built => (mode === 'form' ? sampling_reply(draft) : sampling_reply_from_json(json, with_tools));
  const send = () => {
    const b = built();
    if (!b.ok) return set_errors(b.errors);
    item.answer({ result: b.result }, 'replied');
  };
  const rows: [string, preact.ComponentChild][] = [];
  if (typeof p.systemPrompt === 'string') rows.push(['System prompt', <pre class="instructions">{p.systemPrompt}</pre>]);
  rows.push(['Max tokens', String(p.maxTokens ?? '')]);
  if (p.modelPreferences && typeof p.modelPreferences === 'object') rows.push(['Model preferences', <ModelPreferences prefs={p.modelPreferences as Obj} />]);
  if (p.temperature !== undefined) rows.push(['Temperature', String(p.temperature)]);
  if (Array.isArray(p.stopSequences)) rows.push(['Stop sequences', (p.stopSequences as unknown[]).map((s) => JSON.stringify(s)).join(', ')]);
  if (p.includeContext !== undefined) rows.push(['Include context', String(p.includeContext)]);
  if (p.toolChoice !== undefined) rows.push(['Tool choice', JSON.stringify(p.toolChoice)]);
  if (p.metadata !== undefined) rows.push(['Metadata', <code>{JSON.stringify(p.metadata)}</code>]);

  return (
    <article class="inbox-item sampling" data-inbox={item.id} data-method={item.method}>
      <ItemHead item={item} now={now} title="The server asks for an LLM reply" />
      <MessagesView messages={p.messages} />
      <table class="kv">
        <tbody>
          {rows.map(([k, v]) => (
            <tr>
              <th>{k}</th>
              <td>{v}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {tools.length > 0 ? (
        <details class="sampling-tools">
          <summary>Tools the model may use ({tools.length})</summary>
          <ul class="plain-list">
            {tools.map((t) => (
              <li>
                <code>{String(t.name ?? '')}</code> <span class="muted">{String(t.description ?? '')}</span>
              </li>
            ))}
          </ul>
        </details>
      ) : null}
      <details>
        <summary>The whole request</summary>
        <JsonBlock value={p} max_height={240} />
      </details>
      <h4>Your reply</h4>
      <div class="tabs">
        <button type="button" class={mode === 'form' ? 'tab on' : 'tab'} onClick={() => set_mode('form')}>
          Text
        </button>
        <button
          type="button"
          class={mode === 'json' ? 'tab on' : 'tab'}
          onClick={() => {
            const b = sampling_reply(draft);
            if (mode === 'form') set_json(pretty(b.ok ? b.result : { role: draft.role, content: { type: 'text', text: draft.text }, model: draft.model }));
            set_mode('json');
          }}
        >
          JSON{with_tools ? ' (tool use)' : ''}
        </button>
      </div>
      {mode === 'form' ? (
        <div class="form-grid">
          <label for={`sampling-text-${item.id}`}>Text</label>
          <textarea
            id={`sampling-text-${item.id}`}
            name="sampling-text"
            rows={4}
            value={draft.text}
            onInput={(e) => set_draft({ ...draft, text: (e.target as HTMLTextAreaElement).value })}
          />
          <label for={`sampling-role-${item.id}`}>Role</label>
          <select
            id={`sampling-role-${item.id}`}
            name="sampling-role"
            value={draft.role}
            onChange={(e) => set_draft({ ...draft, role: (e.target as HTMLSelectElement).value as SamplingDraft['role'] })}
          >
            <option value="assistant">assistant</option>
            <option value="user">user</option>
          </select>
          <label for={`sampling-model-${item.id}`}>Model</label>
          <input
            id={`sampling-model-${item.id}`}
            name="sampling-model"
            type="text"
            value={draft.model}
            onInput={(e) => set_draft({ ...draft, model: (e.target as HTMLInputElement).value })}
          />
          <label for={`sampling-stop-${item.id}`}>Stop reason</label>
          <input
            id={`sampling-stop-${item.id}`}
            name="sampling-stop"
            type="text"
            list="stop-reasons"
            value={draft.stop_reason}
            onInput={(e) => set_draft({ ...draft, stop_reason: (e.target as HTMLInputElement).value })}
          />
        </div>
      ) : (
        <textarea class="code" name="sampling-json" rows={10} value={json} onInput={(e) => set_json((e.target as HTMLTextAreaElement).value)} />
      )}
      <datalist id="stop-reasons">
        <option value="endTurn" />
        <option value="stopSequence" />
        <option value="maxTokens" />
        {with_tools ? <option value="toolUse" /> : null}
      </datalist>
      <FormErrors errors={errors} />
      <div class="buttons">
        <button type="button" class="primary" name="send-reply" onClick={send}>
          Send reply
        </button>
        <input
          type="text"
          name="reject-reason"
          placeholder="reason (optional)"
          aria-label="reason for rejecting"
          value={reason}
          onInput={(e) => set_reason((e.target as HTMLInputElement).value)}
        />
        <button
          type="button"
          class="danger"
          name="reject"
          onClick={() => item.answer({ error: sampling_rejection(reason) }, `rejected${reason.trim() ? `: ${reason.trim()}` : ''}`)}
        >
          Reject
        </button>
      </div>
    </article>
  );
}

function ElicitationFormItem({ item, now }: { item: InboxItem; now: number }) {
  const schema = (item.params.requestedSchema ?? { type: 'object' }) as JsonSchema;
  const field = useMemo(() => schema_to_field(schema), [item.id]);
  const [value, set_value] = useState<FormValue>(() => initial_value(field));
  const [errors, set_errors] = useState<string[]>([]);
  return (
    <article class="inbox-item elicitation" data-inbox={item.id} data-method={item.method}>
      <ItemHead item={item} now={now} title="The server asks you for information" />
      <p class="elicitation-message">{String(item.params.message ?? '')}</p>
      <SchemaForm
        field={field}
        value={value}
        on_change={(v) => {
          set_value(v);
          set_errors([]);
        }}
        prefix={`elicit-${item.id}`}
        empty="The server asks for no fields: accepting sends empty content."
      />
      <FormErrors errors={errors} />
      <div class="buttons">
        <button
          type="button"
          class="primary"
          name="accept"
          onClick={() => {
            const b = elicitation_accept(field, value);
            if (!b.ok) return set_errors(b.errors);
            item.answer({ result: b.result }, 'accepted');
          }}
        >
          Accept
        </button>
        <button type="button" name="decline" onClick={() => item.answer({ result: elicitation_answer('decline') }, 'declined')}>
          Decline
        </button>
        <button type="button" class="ghost" name="cancel" onClick={() => item.answer({ result: elicitation_answer('cancel') }, 'cancelled')}>
          Cancel
        </button>
      </div>
    </article>
  );
}

function host_of(url: string): { host: string; secure: boolean } | null {
  try {
    const u = new URL(url);
    return { host: u.host, secure: u.protocol === 'https:' };
  } catch {
    return null;
  }
}

function UrlElicitationItem({ item, now }: { item: InboxItem; now: number }) {
  const url = String(item.params.url ?? '');
  const where = host_of(url);
  const [opened, set_opened] = useState(false);
  return (
    <article class="inbox-item elicitation-url" data-inbox={item.id} data-method={item.method}>
      <ItemHead item={item} now={now} title="The server asks you to open a page" />
      <p class="elicitation-message">{String(item.params.message ?? '')}</p>
      <table class="kv">
        <tbody>
          <tr>
            <th>Site</th>
            <td>
              <strong class="url-host">{where ? where.host : '(not a valid URL)'}</strong>
              {where && !where.secure ? <span class="bad"> · not HTTPS</span> : null}
            </td>
          </tr>
          <tr>
            <th>Full URL</th>
            <td>
              <code class="url-full">{url}</code>
            </td>
          </tr>
          <tr>
            <th>Elicitation id</th>
            <td>
              <code>{String(item.params.elicitationId ?? '')}</code>
            </td>
          </tr>
        </tbody>
      </table>
      <p class="muted">Nothing is opened unless you choose to. Check the site above before you do.</p>
      <div class="buttons">
        <button
          type="button"
          name="open-url"
          disabled={!where}
          onClick={() => {
            window.open(url, '_blank', 'noopener,noreferrer');
            set_opened(true);
          }}
        >
          Open in a new tab
        </button>
        <button
          type="button"
          class="primary"
          name="accept"
          onClick={() => item.answer({ result: elicitation_answer('accept') }, opened ? 'accepted (page opened)' : 'accepted')}
        >
          Accept
        </button>
        <button type="button" name="decline" onClick={() => item.answer({ result: elicitation_answer('decline') }, 'declined')}>
          Decline
        </button>
      </div>
    </article>
  );
}

function SettledRow({ s }: { s: SettledItem }) {
  const url_mode = s.method === 'elicitation/create' && s.params.mode === 'url';
  return (
    <li class={s.ended ? 'settled ended' : 'settled'} data-settled={s.id}>
      <span class="muted">{format_time(s.settled)}</span> <code>{s.method}</code> <span class="outcome">{s.outcome}</span>{' '}
      <span class="muted">after {format_duration(s.settled - s.received)}</span>
      {s.ended ? <div class="muted">It can no longer be answered.</div> : null}
      {url_mode && s.outcome.startsWith('accepted') ? (
        s.completed_at !== undefined ? (
          <div class="ok elicitation-complete">
            The server reported the flow complete at {format_time(s.completed_at)} (notifications/elicitation/complete).
          </div>
        ) : (
          <div class="muted">Waiting for the server to report the flow complete.</div>
        )
      ) : null}
    </li>
  );
}

/** The inbox: every request of the server's that waits for the person, answered here from any screen. */
export function InboxPanel() {
  const items = use_store(inbox);
  const settled = use_store(inbox_settled);
  const now = use_clock(items.length > 0);
  return (
    <aside class="inbox-panel" id="inbox" aria-label="Inbox">
      <header class="card-head">
        <h2>Inbox ({items.length})</h2>
        <button type="button" class="small ghost" id="inbox-close" onClick={() => inbox_open.set(false)}>
          Close
        </button>
      </header>
      {items.length === 0 ? (
        <p class="muted">
          No request waits for you. Sampling and elicitation requests from the server appear here; the request that caused them goes on once you answer. A
          request ends here when the server cancels it, or when the call or task it belongs to ends. Vireon's proxy forwards POST requests only: what a server
          sends on its own stream (GET), a request or a cancel, does not reach this page.
        </p>
      ) : null}
      {items.map((item) =>
        item.method === 'sampling/createMessage' ? (
          <SamplingItem key={item.id} item={item} now={now} />
        ) : item.params.mode === 'url' ? (
          <UrlElicitationItem key={item.id} item={item} now={now} />
        ) : (
          <ElicitationFormItem key={item.id} item={item} now={now} />
        ),
      )}
      {settled.length > 0 ? (
        <>
          <h3>Answered or ended</h3>
          <ul class="plain-list" id="inbox-settled">
            {settled.map((s) => (
              <SettledRow s={s} />
            ))}
          </ul>
        </>
      ) : null}
    </aside>
  );
}
