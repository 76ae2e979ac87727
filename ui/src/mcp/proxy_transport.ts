// The page's transport to a server: the SDK's Streamable HTTP client transport, posting to
// POST /api/mcp-proxy?url=… with the fetch of proxy_fetch.ts.
import type { JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';
import { capture_failure, chain, post_only, proxy_endpoint, tap_server_requests, with_headers } from './proxy_fetch';
import { load_sdk } from './sdk_loader';
import type { TransportFactory } from './types';

export const proxy_transport: TransportFactory = async (target, hooks) => {
  const { StreamableHTTPClientTransport } = await load_sdk();
  const through_proxy = chain(
    post_only(hooks.refused),
    with_headers(hooks.add_auth),
    capture_failure(hooks.failed),
    tap_server_requests(hooks.asked_under),
  )(fetch);
  const http = new StreamableHTTPClientTransport(proxy_endpoint(target.server_url), { fetch: through_proxy });
  // A request with keepalive reaches the proxy after the page is gone; the SDK's own sending
  // would not get out in time.
  const send_as_page_goes = (message: JSONRPCMessage) => {
    const headers = new Headers({ 'content-type': 'application/json', accept: 'application/json, text/event-stream' });
    if (http.sessionId) headers.set('mcp-session-id', http.sessionId);
    if (http.protocolVersion) headers.set('mcp-protocol-version', http.protocolVersion);
    hooks.add_auth(headers);
    void fetch(proxy_endpoint(target.server_url), { method: 'POST', keepalive: true, headers, body: JSON.stringify(message) }).catch(() => undefined);
  };
  return Object.assign(http, { send_as_page_goes });
};
