import { useEffect, useState } from 'preact/hooks';
import { tunnel_api, type Endpoint, type TunnelStatus } from '../api/cloud';
import { active_profile, profiles } from '../state/profiles';
import { CopyButton, ErrorText, Empty, Section, use_action } from '../components/common';
import { format_date_time } from '../lib/format';
import { use_store } from '../lib/store';

export function TunnelScreen() {
  const file = use_store(profiles);
  const [status, set_status] = useState<TunnelStatus | null>(null);
  const [url, set_url] = useState<string | null>(null);
  const [subdomain, set_subdomain] = useState('');
  const [endpoints, set_endpoints] = useState<Endpoint[] | null>(null);
  const [busy, error, run] = use_action();
  const [ep_busy, ep_error, run_ep] = use_action();
  const mcp_url = url ?? active_profile(file)?.server_url ?? '';
  // The tunnel's server as started from this page (the status route does not name it).
  const [tunnel_target, set_tunnel_target] = useState<string | null>(null);

  const load_endpoints = () => run_ep(async () => set_endpoints(await tunnel_api.endpoints()));
  useEffect(() => {
    void run(async () => set_status(await tunnel_api.status()));
    void load_endpoints();
  }, []);

  const info = status?.info ?? null;
  return (
    <div class="screen">
      <Section title="Public tunnel">
        {info ? (
          <div id="tunnel-info">
            <p>
              <span class="badge ok-badge">active</span> Public URL:{' '}
              <a href={info.url} target="_blank" rel="noreferrer" id="tunnel-url">
                {info.url}
              </a>
            </p>
            <div class="endpoint-box" id="tunnel-endpoint">
              <p>
                <strong>The public URL is the MCP endpoint itself.</strong> Give an MCP client exactly this URL, with nothing added: a request to it goes to{' '}
                {tunnel_target ? <code>{tunnel_target}</code> : 'the MCP server URL the tunnel was started with'}. Adding <code>/mcp</code> or another path
                sends the request to that path under the server's URL, which usually answers 404.
              </p>
              <div class="row">
                <code class="endpoint-url" id="tunnel-mcp-endpoint">
                  {info.url}
                </code>
                <CopyButton id="copy-endpoint" label="Copy the MCP endpoint" text={() => info.url} />
              </div>
            </div>
            <p class="muted">
              Started {format_date_time(info.started_at)} ({info.started_at}){info.subdomain !== null ? ` · requested subdomain "${info.subdomain}"` : ''}. The
              tunnel stays open until Vireon stops.
            </p>
          </div>
        ) : (
          <form
            class="form-grid"
            onSubmit={(e) => {
              e.preventDefault();
              void run(async () => {
                const started = await tunnel_api.start(mcp_url.trim(), subdomain.trim() === '' ? null : subdomain.trim());
                set_tunnel_target(mcp_url.trim());
                set_status({ active: true, info: started });
              });
            }}
          >
            <label for="tunnel-mcp-url">MCP server URL</label>
            <input id="tunnel-mcp-url" type="text" value={mcp_url} onInput={(e) => set_url((e.target as HTMLInputElement).value)} />
            <label for="tunnel-subdomain">Subdomain (optional)</label>
            <input
              id="tunnel-subdomain"
              type="text"
              placeholder="leave empty for any"
              value={subdomain}
              onInput={(e) => set_subdomain((e.target as HTMLInputElement).value)}
            />
            <span />
            <div>
              <button type="submit" class="primary" id="start-tunnel" disabled={busy || mcp_url.trim() === ''}>
                {busy ? 'Starting…' : 'Start tunnel'}
              </button>
            </div>
          </form>
        )}
        <ErrorText error={error} />
      </Section>
      <Section
        title="Endpoints of your account"
        actions={
          <button type="button" class="small" disabled={ep_busy} onClick={() => void load_endpoints()}>
            Refresh
          </button>
        }
      >
        <ErrorText error={ep_error} />
        {endpoints && endpoints.length === 0 ? <Empty>The account has no endpoints.</Empty> : null}
        <ul class="plain-list" id="endpoints">
          {(endpoints ?? []).map((e) => (
            <li>
              <strong>{e.name}</strong> <code class="muted">{e.id}</code>
            </li>
          ))}
        </ul>
      </Section>
    </div>
  );
}
