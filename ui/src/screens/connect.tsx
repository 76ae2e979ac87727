import { useState } from 'preact/hooks';
import { recent_urls, remember_url, typed_url } from '../lib/prefs';
import { profiles_api } from '../api/workspace';
import { active_profile, load_profiles, profiles, profiles_error } from '../state/profiles';
import { ErrorText, JsonBlock, Section, use_action } from '../components/common';
import { use_store } from '../lib/store';
import { has_oauth_tokens } from '../mcp/oauth_provider';
import { post_only_note } from '../mcp/proxy_fetch';
import { client_capabilities } from '../mcp/session';
import { target_of, type Target } from '../mcp/types';
import { session } from '../state/session';
import { describe_error } from '../mcp/errors';
import { format_duration } from '../lib/format';

export function connect_target(ad_hoc_url: string): Target | null {
  const url = ad_hoc_url.trim();
  if (url !== '') return { server_url: url };
  const profile = active_profile();
  if (!profile) return null;
  return { server_url: profile.server_url, profile };
}

export function ConnectScreen() {
  const state = use_store(session.state);
  const file = use_store(profiles);
  const load_error = use_store(profiles_error);
  const timeout_ms = use_store(session.timeout_ms);
  const ad_hoc = use_store(typed_url);
  const recent = use_store(recent_urls);
  const target = target_of(state);
  const [busy, error, run, set_error] = use_action();
  const [ping, set_ping] = useState<{ ok: boolean; text: string } | null>(null);
  const [pinging, set_pinging] = useState(false);
  const send_ping = async () => {
    set_pinging(true);
    try {
      set_ping({ ok: true, text: `pong after ${format_duration(await session.ping())}` });
    } catch (e) {
      set_ping({ ok: false, text: `ping failed: ${describe_error(e)}` });
    } finally {
      set_pinging(false);
    }
  };
  // The profile whose auth line is shown: the one connected through, else the one Connect would use.
  const shown_profile = target ? target.profile : ad_hoc.trim() === '' ? active_profile(file) : undefined;
  const auth_method = shown_profile?.auth?.method ?? 'none';

  const connect = () => {
    const next = connect_target(ad_hoc);
    if (!next) return set_error('There is no active profile: create one on the Profiles page or enter a server URL.');
    if (next.server_url === '') return set_error(`The profile "${next.profile?.name}" has no server URL.`);
    if (!next.profile) remember_url(next.server_url);
    void run(() => session.connect(next));
  };

  return (
    <div class="screen">
      <Section title="Connection">
        <ErrorText error={load_error} />
        <div class="form-grid">
          <label for="active-profile">Profile</label>
          <select
            id="active-profile"
            value={file?.active_id ?? ''}
            disabled={!file || busy}
            onChange={(e) => {
              const id = (e.target as HTMLSelectElement).value;
              void run(async () => {
                profiles.set(await profiles_api.activate(id));
              });
            }}
          >
            {(file?.profiles ?? []).map((p) => (
              <option value={p.id}>
                {p.name} — {p.server_url || '(no URL)'}
              </option>
            ))}
          </select>
          <label for="ad-hoc-url">Or a server URL</label>
          <form
            class="url-form"
            onSubmit={(e) => {
              e.preventDefault();
              if (!busy && state.status !== 'connecting') connect();
            }}
          >
            <input
              id="ad-hoc-url"
              type="text"
              list="recent-urls"
              autoComplete="off"
              placeholder="http://127.0.0.1:3001/mcp (leave empty to use the profile; Enter connects)"
              value={ad_hoc}
              onInput={(e) => typed_url.set((e.target as HTMLInputElement).value)}
            />
            <datalist id="recent-urls">
              {recent.map((u) => (
                <option value={u} />
              ))}
            </datalist>
          </form>
          <label for="timeout">Request time-out (s)</label>
          <input
            id="timeout"
            type="number"
            min="1"
            value={String(timeout_ms / 1000)}
            onInput={(e) => {
              const s = Number((e.target as HTMLInputElement).value);
              if (Number.isFinite(s) && s > 0) session.timeout_ms.set(s * 1000);
            }}
          />
        </div>
        {shown_profile ? (
          <p class="muted" id="auth-line">
            {target ? `${state.status === 'connected' ? 'Connected through' : 'Connection through'} the profile ${shown_profile.name}. ` : ''}Authentication:{' '}
            <strong>{auth_method}</strong>
            {auth_method === 'oauth' ? (
              <>
                {' '}
                · {has_oauth_tokens(shown_profile.server_url) ? 'signed in (tokens kept in this browser)' : 'you will be sent to the sign-in page'}{' '}
                <button type="button" class="small ghost" onClick={() => session.forget_oauth_tokens(shown_profile.server_url)}>
                  Forget OAuth tokens
                </button>
              </>
            ) : null}
          </p>
        ) : null}
        <div class="buttons">
          <button type="button" class="primary" id="connect" disabled={busy || state.status === 'connecting'} onClick={connect}>
            Connect
          </button>
          {target && state.status !== 'connecting' && state.status !== 'redirecting' ? (
            <button
              type="button"
              id="reconnect"
              disabled={busy}
              title={`A new session with ${target.server_url}`}
              onClick={() => void run(() => session.reinitialize())}
            >
              {state.status === 'connected' ? 'Reconnect' : 'Re-initialize'} to{' '}
              {target.profile ? `${target.profile.name} (${target.server_url})` : target.server_url}
            </button>
          ) : null}
          <button type="button" id="disconnect" disabled={state.status === 'disconnected'} onClick={() => void run(() => session.disconnect())}>
            Disconnect
          </button>
          <button type="button" class="ghost" onClick={() => void load_profiles()}>
            Reload profiles
          </button>
          <button type="button" id="ping" disabled={state.status !== 'connected' || pinging} onClick={() => void send_ping()}>
            Ping
          </button>
          {ping ? (
            <span class={ping.ok ? 'ok' : 'bad'} id="ping-result">
              {ping.text}
            </span>
          ) : null}
        </div>
        <ErrorText error={error} />
        {state.status === 'connecting' ? <p class="muted">Connecting to {state.target.server_url}…</p> : null}
        {state.status === 'redirecting' ? <p class="muted">Opening the sign-in page of {state.target.server_url}…</p> : null}
        {state.status === 'failed' ? (
          <div class="error" role="alert" id="connect-error">
            Could not use {state.target.server_url}: {state.error}
          </div>
        ) : null}
        {state.status === 'lost' ? (
          <div class="error" role="alert" id="connect-error">
            The session with {state.target.server_url} was lost: {state.error}
          </div>
        ) : null}
      </Section>
      {state.status === 'connected' ? (
        <Section title="Server">
          <table class="kv" id="server-info">
            <tbody>
              <tr>
                <th>Name</th>
                <td id="server-name">{state.info.title ? `${state.info.title} (${state.info.name})` : state.info.name}</td>
              </tr>
              <tr>
                <th>Version</th>
                <td>{state.info.version}</td>
              </tr>
              <tr>
                <th>Protocol version</th>
                <td id="protocol-version">{state.info.protocol_version}</td>
              </tr>
              <tr>
                <th>Session id</th>
                <td>
                  <code id="session-id">{state.info.session_id ?? '(none: the server keeps no session)'}</code>
                </td>
              </tr>
              <tr>
                <th>URL</th>
                <td>
                  <code>{state.target.server_url}</code>
                  {state.target.profile ? ` (profile ${state.target.profile.name})` : ''}
                </td>
              </tr>
            </tbody>
          </table>
          <div class="two">
            <div>
              <h3>Server capabilities</h3>
              <JsonBlock value={state.info.capabilities} />
            </div>
            <div>
              <h3>Vireon's capabilities</h3>
              <JsonBlock value={client_capabilities} />
            </div>
          </div>
          <p class="muted">
            {post_only_note} Disconnecting forgets the session on this page only: ending it on the server takes a DELETE, which the proxy does not forward
            either.
          </p>
          <h3>Instructions</h3>
          {state.info.instructions ? <pre class="instructions">{state.info.instructions}</pre> : <p class="muted">The server gave no instructions.</p>}
        </Section>
      ) : null}
    </div>
  );
}
