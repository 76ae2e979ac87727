import { useEffect, useRef } from 'preact/hooks';
import { UriTemplate } from '@modelcontextprotocol/sdk/shared/uriTemplate.js';
import { ErrorText, Empty, ListChanged, LoadMore, on_ctrl_enter, RawSwitch, RefreshList, run_action, Section, send_shortcut } from '../components/common';
import { use_work } from '../state/work';
import { CompletionInput } from '../components/completion_input';
import { MetaView, ResourceContents } from '../components/content_view';
import { format_time } from '../lib/format';
import { resources_list, templates_list } from '../state/lists';
import { use_route } from '../lib/router';
import { use_store } from '../lib/store';
import { session } from '../state/session';
import { subscriptions } from '../state/subscriptions';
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

function TemplateRow({ t, on_read }: { t: Template; on_read: (uri: string) => void }) {
  let names: string[] = [];
  let template: UriTemplate | null = null;
  try {
    template = new UriTemplate(t.uriTemplate);
    names = template.variableNames;
  } catch {
    // shown as unusable below
  }
  const [vars, set_vars] = use_work<Record<string, string>>(`template:${t.uriTemplate}:vars`, {});
  const current = useRef(vars);
  current.current = vars;
  const completions = session.offers_completions();
  const slug = (t.name ?? t.uriTemplate).replace(/[^A-Za-z0-9_-]+/g, '-');
  return (
    <li class="template">
      <div>
        <strong>{t.title ?? t.name}</strong> <code>{t.uriTemplate}</code>
        {t.description ? <div class="muted">{t.description}</div> : null}
      </div>
      {template ? (
        <div class="row">
          {names.map((n) => (
            <CompletionInput
              id={`template-${slug}-${n}`}
              placeholder={n}
              label={n}
              value={vars[n] ?? ''}
              on_change={(v) => set_vars({ ...current.current, [n]: v })}
              complete={completions ? (v) => session.complete({ type: 'ref/resource', uri: t.uriTemplate }, n, v, current.current) : undefined}
            />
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
  const resources = use_store(resources_list.state);
  const templates = use_store(templates_list.state);
  // The URI and what was read are kept for the connection while other screens are used.
  const [uri, set_uri] = use_work('resource:uri', query.get('uri') ?? '');
  const [read_result, set_read_result] = use_work<Record<string, unknown> | null>('resource:result', null);
  const [busy, set_busy] = use_work('resource:busy', false);
  const [error, set_error] = use_work<string | null>('resource:error', null, { per_session: true });
  const contents = read_result ? (Array.isArray(read_result.contents) ? (read_result.contents as Record<string, unknown>[]) : []) : null;
  const run = (action: () => Promise<void>) => run_action(set_busy, set_error, action);
  const connected = state.status === 'connected';
  const can_subscribe = connected && state.info.capabilities.resources?.subscribe === true;

  const read = (target: string) =>
    run(async () => {
      set_uri(target);
      set_read_result(null);
      set_read_result(await session.request('resources/read', { uri: target }));
    });

  const subscribe = (target: string, on: boolean) =>
    run(async () => {
      await session.request(on ? 'resources/subscribe' : 'resources/unsubscribe', { uri: target });
      subscriptions.update((list) => (on ? [...list.filter((u) => u !== target), target] : list.filter((u) => u !== target)));
    });

  useEffect(() => {
    resources_list.ensure();
    templates_list.ensure();
  }, [connected, resources.loaded, templates.loaded]);
  useEffect(() => {
    const q = query.get('uri');
    if (connected && q) void read(q);
  }, [connected, state.status === 'connected' ? state.info.session_id : null]);

  if (!connected) return <NotConnected what="resources" />;
  return (
    <div class="screen split column-lists">
      <div class="column">
        <Section
          title={`Resources (${resources.items.length}${resources.cursor ? '+' : ''})`}
          actions={<RefreshList list={resources_list} state={resources} />}
        >
          <ListChanged state={resources} />
          <ErrorText error={resources.error} />
          <ul class="pick-list" id="resource-list">
            {(resources.items as unknown as Resource[]).map((r) => (
              <li class="resource-row">
                <button type="button" class="pick" data-uri={r.uri} onClick={() => void read(r.uri)} title={`${r.title ?? r.name ?? r.uri}\n${r.uri}`}>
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
          <LoadMore list={resources_list} state={resources} />
        </Section>
        <Section
          title={`Templates (${templates.items.length}${templates.cursor ? '+' : ''})`}
          actions={<RefreshList list={templates_list} state={templates} />}
        >
          <ListChanged state={templates} />
          <ErrorText error={templates.error} />
          {session.offers_completions() ? <p class="muted">The server offers completions: the variable fields suggest its values as you type.</p> : null}
          <ul class="plain-list" id="template-list">
            {(templates.items as unknown as Template[]).map((t) => (
              <TemplateRow t={t} on_read={(u) => void read(u)} />
            ))}
          </ul>
          <LoadMore list={templates_list} state={templates} />
          {templates.items.length === 0 ? <Empty>No templates.</Empty> : null}
        </Section>
      </div>
      <div class="column">
        <Section title="Read">
          <form
            class="row"
            onKeyDown={on_ctrl_enter(() => uri.trim() !== '' && !busy && void read(uri))}
            onSubmit={(e) => {
              e.preventDefault();
              void read(uri);
            }}
          >
            <input type="text" id="resource-uri" placeholder="resource URI" value={uri} onInput={(e) => set_uri((e.target as HTMLInputElement).value)} />
            <button type="submit" class="primary" id="read-resource" title={`Read (Enter or ${send_shortcut})`} disabled={busy || uri.trim() === ''}>
              Read
            </button>
            {can_subscribe && uri.trim() !== '' ? (
              <button type="button" onClick={() => void subscribe(uri, !subs.includes(uri))}>
                {subs.includes(uri) ? 'Unsubscribe' : 'Subscribe'}
              </button>
            ) : null}
          </form>
          <ErrorText error={error} />
          {read_result && contents ? (
            <RawSwitch value={read_result} id="resource-result-view">
              <MetaView meta={read_result._meta} />
              <div id="resource-contents">
                {contents.length === 0 ? <Empty>The resource has no contents.</Empty> : contents.map((c) => <ResourceContents contents={c} />)}
              </div>
            </RawSwitch>
          ) : (
            <div id="resource-contents" />
          )}
        </Section>
        <Section title="Subscriptions">
          {!can_subscribe ? <Empty>The server does not offer resource subscriptions.</Empty> : subs.length === 0 ? <Empty>No subscriptions.</Empty> : null}
          <ul class="plain-list" id="subscriptions">
            {subs.map((s) => {
              const mine = updates.filter((u) => u.uri === s);
              return (
                <li class="subscription" data-subscription={s}>
                  <div class="row">
                    <code>{s}</code>
                    <span class="spacer" />
                    <button type="button" class="small ghost" onClick={() => void read(s)}>
                      Read
                    </button>
                    <button type="button" class="small ghost" onClick={() => void subscribe(s, false)}>
                      Unsubscribe
                    </button>
                  </div>
                  {mine.length === 0 ? (
                    <p class="muted waiting-note">
                      No notifications/resources/updated yet. An update arrives only within the answer to a request of yours: Vireon's proxy forwards POST
                      requests only, so updates a server sends on its own stream (GET) never reach this page.
                    </p>
                  ) : (
                    <ul class="plain-list log updates">
                      {mine
                        .slice()
                        .reverse()
                        .slice(0, 50)
                        .map((u) => (
                          <li>
                            <span class="muted">{format_time(u.time)}</span> updated
                          </li>
                        ))}
                    </ul>
                  )}
                </li>
              );
            })}
          </ul>
          {updates.some((u) => !subs.includes(u.uri)) ? (
            <>
              <h3>Other updates</h3>
              <ul class="plain-list log" id="resource-updates">
                {updates
                  .filter((u) => !subs.includes(u.uri))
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
            </>
          ) : null}
        </Section>
      </div>
    </div>
  );
}
