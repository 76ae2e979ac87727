import { useState } from 'preact/hooks';
import { profiles_api, type Profile, type ProfileAuth } from '../api/workspace';
import { load_profiles, profiles, profiles_error } from '../state/profiles';
import { DeleteButton, ErrorText, Section, use_action } from '../components/common';
import { use_store } from '../lib/store';

interface Draft {
  id: string | null;
  name: string;
  server_url: string;
  method: ProfileAuth['method'];
  token: string;
  headers: [string, string][];
}

function draft_of(p: Profile | null): Draft {
  const a = p?.auth;
  return {
    id: p?.id ?? null,
    name: p?.name ?? '',
    server_url: p?.server_url ?? '',
    method: a?.method ?? 'none',
    token: a?.method === 'bearer' ? a.token : '',
    headers: a?.method === 'custom' ? Object.entries(a.headers) : [],
  };
}

function auth_of(d: Draft): ProfileAuth {
  switch (d.method) {
    case 'bearer':
      return { method: 'bearer', token: d.token };
    case 'custom':
      return { method: 'custom', headers: Object.fromEntries(d.headers.filter(([k]) => k.trim() !== '').map(([k, v]) => [k.trim(), v])) };
    case 'oauth':
      return { method: 'oauth' };
    default:
      return { method: 'none' };
  }
}

function describe_auth(a: ProfileAuth | undefined): string {
  if (!a) return 'no auth';
  switch (a.method) {
    case 'bearer':
      return 'bearer token';
    case 'custom':
      return `custom headers (${Object.keys(a.headers).join(', ') || 'none'})`;
    case 'oauth':
      return 'OAuth';
    default:
      return 'none';
  }
}

function Editor({ draft, on_done }: { draft: Draft; on_done: () => void }) {
  const [d, set_d] = useState(draft);
  const [busy, error, run] = use_action();
  const change = (part: Partial<Draft>) => set_d({ ...d, ...part });
  const save = () =>
    run(async () => {
      if (d.id === null) await profiles_api.create(d.name, d.server_url, auth_of(d));
      else await profiles_api.update(d.id, { name: d.name, server_url: d.server_url, auth: auth_of(d) });
      await load_profiles();
      on_done();
    });
  return (
    <form
      class="editor"
      id="profile-editor"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <h3>{d.id === null ? 'New profile' : `Edit ${draft.name}`}</h3>
      <div class="form-grid">
        <label for="profile-name">Name</label>
        <input id="profile-name" type="text" value={d.name} onInput={(e) => change({ name: (e.target as HTMLInputElement).value })} />
        <label for="profile-url">Server URL</label>
        <input
          id="profile-url"
          type="text"
          placeholder="http://127.0.0.1:3001/mcp"
          value={d.server_url}
          onInput={(e) => change({ server_url: (e.target as HTMLInputElement).value })}
        />
        <label for="profile-auth">Authentication</label>
        <select id="profile-auth" value={d.method} onChange={(e) => change({ method: (e.target as HTMLSelectElement).value as ProfileAuth['method'] })}>
          <option value="none">None</option>
          <option value="bearer">Bearer token</option>
          <option value="custom">Custom headers</option>
          <option value="oauth">OAuth (sign in from the browser)</option>
        </select>
        {d.method === 'bearer' ? (
          <>
            <label for="profile-token">Token</label>
            <input
              id="profile-token"
              type="password"
              autocomplete="off"
              value={d.token}
              onInput={(e) => change({ token: (e.target as HTMLInputElement).value })}
            />
          </>
        ) : null}
      </div>
      {d.method === 'custom' ? (
        <div class="headers-editor">
          {d.headers.map(([k, v], i) => (
            <div class="row">
              <input
                type="text"
                placeholder="header name"
                aria-label="header name"
                value={k}
                onInput={(e) => change({ headers: d.headers.map((h, j) => (j === i ? [(e.target as HTMLInputElement).value, h[1]] : h)) })}
              />
              <input
                type="text"
                placeholder="value"
                aria-label="header value"
                value={v}
                onInput={(e) => change({ headers: d.headers.map((h, j) => (j === i ? [h[0], (e.target as HTMLInputElement).value] : h)) })}
              />
              <button type="button" class="small ghost" onClick={() => change({ headers: d.headers.filter((_, j) => j !== i) })}>
                ✕
              </button>
            </div>
          ))}
          <button type="button" class="small" onClick={() => change({ headers: [...d.headers, ['', '']] })}>
            + Add header
          </button>
        </div>
      ) : null}
      {d.method === 'oauth' ? (
        <p class="muted">
          On connect, Vireon discovers the server's authorization server, registers itself and sends you to sign in; tokens stay in this browser.
        </p>
      ) : null}
      <div class="buttons">
        <button type="submit" class="primary" id="profile-save" disabled={busy}>
          Save
        </button>
        <button type="button" onClick={on_done}>
          Cancel
        </button>
      </div>
      <ErrorText error={error} />
    </form>
  );
}

export function ProfilesScreen() {
  const file = use_store(profiles);
  const load_error = use_store(profiles_error);
  const [editing, set_editing] = useState<Draft | null>(null);
  const [busy, error, run] = use_action();

  return (
    <div class="screen">
      <Section
        title="Profiles"
        actions={
          <button type="button" class="primary" id="new-profile" onClick={() => set_editing(draft_of(null))}>
            New profile
          </button>
        }
      >
        <ErrorText error={load_error} />
        <ErrorText error={error} />
        {editing ? <Editor key={editing.id ?? 'new'} draft={editing} on_done={() => set_editing(null)} /> : null}
        <div class="table-wrap">
          <table class="list" id="profiles-table">
            <thead>
              <tr>
                <th>Name</th>
                <th>Server URL</th>
                <th>Auth</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {(file?.profiles ?? []).map((p) => {
                const active = p.id === file?.active_id;
                return (
                  <tr class={active ? 'active' : ''} data-profile={p.name}>
                    <td>
                      {p.name} {active ? <span class="badge ok-badge">active</span> : null}
                    </td>
                    <td>
                      <code>{p.server_url || '(none)'}</code>
                    </td>
                    <td>{describe_auth(p.auth)}</td>
                    <td class="row-actions">
                      <button
                        type="button"
                        class="small"
                        disabled={active || busy}
                        onClick={() => run(async () => void profiles.set(await profiles_api.activate(p.id)))}
                      >
                        Activate
                      </button>
                      <button type="button" class="small" onClick={() => set_editing(draft_of(p))}>
                        Edit
                      </button>
                      <DeleteButton
                        question={`Delete the profile "${p.name}"?`}
                        disabled={busy}
                        on_delete={() =>
                          run(async () => {
                            await profiles_api.remove(p.id);
                            await load_profiles();
                          })
                        }
                      />
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      </Section>
    </div>
  );
}
