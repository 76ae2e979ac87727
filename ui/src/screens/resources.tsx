import { useEffect, useState } from 'preact/hooks';
import { UriTemplate } from '@modelcontextprotocol/sdk/shared/uriTemplate.js';
import { ErrorText, Empty, Section, use_action } from '../components/common';
import { ResourceContents } from '../components/content_view';
import { format_time } from '../lib/format';
import { use_route } from '../lib/router';
import { use_store, Store } from '../lib/store';
import { session } from '../mcp/session';
import { NotConnected } from './not_connected';

interface Resource {
  uri: string;
  name?: string;
  title?: string;
  description?: string;
  mimeType?: string;
}

interface Template {
  uriTemplate: string;
  name?: string;
  title?: string;
  description?: string;
  mimeType?: string;
}

// Subscriptions outlive the screen: they belong to the session.
const subscriptions = new Store<string[]>([]);
session.state.subscribe((s) => {
  if (s.status !== 'connected') subscriptions.set([]);
});

function use_paged<T>(method: string, key: string) {
  const [items, set_items] = useState<T[]>([]);
  const [cursor, set_cursor] = useState<string | undefined>();
  const [busy, error, run] = use_action();
  const load = (more: boolean, record: boolean) =>
    run(async () => {
      const r = await session.request(method, more && cursor ? { cursor } : {}, { record });
      const page = (r[key] as T[]) ?? [];
      set_items((old) => (more ? [...old, ...page] : page));
      set_cursor(typeof r.nextCursor === 'string' ? r.nextCursor : undefined);
    });
  return { items, cursor, busy, error, load, clear: () => set_items([]) };
}

function TemplateRow({ t, on_read }: { t: Template; on_read: (uri: string) => void }) {
  let names: string[] = [];
  let template: UriTemplate | null = null;
  try {
    template = new UriTemplate(t.uriTemplate);
    names = template.variableNames;
  } catch {
    // shown as unusable below
  }
  const [vars, set_vars] = useState<Record<string, string>>({});
  return (
    <li class="template">
      <div>
        <strong>{t.title ?? t.name}</strong> <code>{t.uriTemplate}</code>
        {t.description ? <div class="muted">{t.description}</div> : null}
      </div>
      {template ? (
        <div class="row">
          {names.map((n) => (
            <input type="text" placeholder={n} aria-label={n} value={vars[n] ?? ''} onInput={(e) => set_vars({ ...vars, [n]: (e.target as HTMLInputElement).value })} />
          ))}
          <button type="button" class="small" onClick={() => on_read(template!.expand(vars))}>
            Read
          </button>
        </div>
      ) : (
        <div class="error">This URI template cannot be parsed.</div>
      )}
    </li>
  );
}

export function ResourcesScreen() {
  const state = use_store(session.state);
  const subs = use_store(subscriptions);
  const updates = use_store(session.updates);
  const { query } = use_route();
  const resources = use_paged<Resource>('resources/list', 'resources');
  const templates = use_paged<Template>('resources/templates/list', 'resourceTemplates');
  const [uri, set_uri] = useState(query.get('uri') ?? '');
  const [contents, set_contents] = useState<Record<string, unknown>[] | null>(null);
  const [busy, error, run] = use_action();
  const connected = state.status === 'connected';
  const can_subscribe = connected && state.info.capabilities.resources?.subscribe === true;

  const read = (target: string) =>
    run(async () => {
      set_uri(target);
      set_contents(null);
      const r = await session.request('resources/read', { uri: target });
      set_contents((r.contents as Record<string, unknown>[]) ?? []);
    });

  const subscribe = (target: string, on: boolean) =>
    run(async () => {
      await session.request(on ? 'resources/subscribe' : 'resources/unsubscribe', { uri: target });
      subscriptions.update((list) => (on ? [...list.filter((u) => u !== target), target] : list.filter((u) => u !== target)));
    });

  useEffect(() => {
    if (!connected) return;
    void resources.load(false, false);
    void templates.load(false, false);
    const q = query.get('uri');
    if (q) void read(q);
  }, [connected, state.status === 'connected' ? state.info.session_id : null]);

  if (!connected) return <NotConnected what="resources" />;
  return (
    <div class="screen split">
      <div class="column">
        <Section
          title={`Resources (${resources.items.length}${resources.cursor ? '+' : ''})`}
          actions={
            <button type="button" class="small" onClick={() => void resources.load(false, true)}>
              Refresh
            </button>
          }
        >
          <ErrorText error={resources.error} />
          <ul class="pick-list" id="resource-list">
            {resources.items.map((r) => (
              <li class="resource-row">
                <button type="button" class="pick" data-uri={r.uri} onClick={() => void read(r.uri)}>
                  <strong>{r.title ?? r.name ?? r.uri}</strong>
                  <span class="muted one-line">
                    {r.uri} {r.mimeType ? `· ${r.mimeType}` : ''}
                  </span>
                </button>
                {can_subscribe ? (
                  <button type="button" class="small" onClick={() => void subscribe(r.uri, !subs.includes(r.uri))}>
                    {subs.includes(r.uri) ? 'Unsubscribe' : 'Subscribe'}
                  </button>
                ) : null}
              </li>
            ))}
          </ul>
          {resources.cursor ? (
            <button type="button" class="small" onClick={() => void resources.load(true, true)}>
              Load more
            </button>
          ) : null}
        </Section>
        <Section
          title={`Templates (${templates.items.length}${templates.cursor ? '+' : ''})`}
          actions={
            <button type="button" class="small" onClick={() => void templates.load(false, true)}>
              Refresh
            </button>
          }
        >
          <ErrorText error={templates.error} />
          <ul class="plain-list" id="template-list">
            {templates.items.map((t) => (
              <TemplateRow t={t} on_read={(u) => void read(u)} />
            ))}
          </ul>
          {templates.cursor ? (
            <button type="button" class="small" onClick={() => void templates.load(true, true)}>
              Load more
            </button>
          ) : null}
          {templates.items.length === 0 ? <Empty>No templates.</Empty> : null}
        </Section>
      </div>
      <div class="column">
        <Section title="Read">
          <form
            class="row"
            onSubmit={(e) => {
              e.preventDefault();
              void read(uri);
            }}
          >
            <input type="text" id="resource-uri" placeholder="resource URI" value={uri} onInput={(e) => set_uri((e.target as HTMLInputElement).value)} />
            <button type="submit" class="primary" disabled={busy || uri.trim() === ''}>
              Read
            </button>
            {can_subscribe && uri.trim() !== '' ? (
              <button type="button" onClick={() => void subscribe(uri, !subs.includes(uri))}>
                {subs.includes(uri) ? 'Unsubscribe' : 'Subscribe'}
              </button>
            ) : null}
          </form>
          <ErrorText error={error} />
          <div id="resource-contents">{contents ? contents.length === 0 ? <Empty>The resource has no contents.</Empty> : contents.map((c) => <ResourceContents contents={c} />) : null}</div>
        </Section>
        <Section title="Subscriptions">
          {!can_subscribe ? <Empty>The server does not offer resource subscriptions.</Empty> : subs.length === 0 ? <Empty>No subscriptions.</Empty> : null}
          <ul class="plain-list">
            {subs.map((s) => (
              <li>
                <code>{s}</code>{' '}
                <button type="button" class="small ghost" onClick={() => void subscribe(s, false)}>
                  Unsubscribe
                </button>
              </li>
            ))}
          </ul>
          <h3>Updates</h3>
          <ul class="plain-list log" id="resource-updates">
            {updates
              .slice()
              .reverse()
              .slice(0, 100)
              .map((u) => (
                <li>
                  <span class="muted">{format_time(u.time)}</span> <code>{u.uri}</code>{' '}
                  <button type="button" class="small ghost" onClick={() => void read(u.uri)}>
                    Read
                  </button>
                </li>
              ))}
          </ul>
          {updates.length === 0 ? <Empty>No update notifications yet.</Empty> : null}
        </Section>
      </div>
    </div>
  );
}
