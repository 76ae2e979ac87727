// The fetch that the SDK's HTTP transport uses through Vireon's proxy, made of small wrappers in
// the manner of the SDK's client middleware: each takes the next fetch and answers a fetch. In the
// order a request meets them: only POST goes on (the proxy forwards nothing else), the profile's
// headers and token are set, a failed answer is kept for the error text, and an event-stream
// answer is read along to learn which of our requests each server request came under (a server
// asks for sampling, elicitation or roots on the answer stream of the request that needs them).
import type { Middleware } from '@modelcontextprotocol/sdk/client/middleware.js';
import type { HttpFailure } from './errors';
import { tap_event_stream } from './stream_tap';
import type { Target } from './types';

/** Why the page cannot hear what a server sends outside the answer to one of its requests. */
export const post_only_note =
  "Vireon's proxy forwards POST requests only, so a server's own stream (GET) is not available: what the server sends outside the answer to one of this page's requests does not arrive here.";

export function proxy_endpoint(server_url: string): URL {
  return new URL('/api/mcp-proxy?url=' + encodeURIComponent(server_url), location.origin);
}

/** One fetch of `layers` around the next: the first layer sees a request first (and its answer last). */
export function chain(...layers: Middleware[]): Middleware {
  return (next) => layers.reduceRight((inner, layer) => layer(inner), next);
}

/** Anything but POST is answered here with 405, as the proxy would; `refused` is told of it. */
export function post_only(refused: (method: string) => void): Middleware {
  return (next) => async (input, init) => {
    const method = (init?.method ?? 'GET').toUpperCase();
    if (method === 'POST') return next(input, init);
    refused(method);
    return new Response(null, { status: 405, statusText: 'Method Not Allowed' });
  };
}

/** Lets `set` put headers on every request (the profile's own, and its token). */
export function with_headers(set: (headers: Headers) => void): Middleware {
  return (next) => (input, init) => {
    const headers = new Headers(init?.headers);
    set(headers);
    return next(input, { ...init, headers });
  };
}

/** Tells `failed` of every answer that is not a success, with its body and headers. */
export function capture_failure(failed: (failure: HttpFailure) => void): Middleware {
  return (next) => async (input, init) => {
    const res = await next(input, init);
    if (!res.ok)
      failed({
        status: res.status,
        body: await res
          .clone()
          .text()
          .catch(() => ''),
        headers: res.headers,
      });
    return res;
  };
}

/** The id of the JSON-RPC request in a POST body, if it holds exactly one request. */
function request_id_of(body: unknown): string | undefined {
  if (typeof body !== 'string') return undefined;
  try {
    const m = JSON.parse(body) as { id?: unknown; method?: unknown };
    return typeof m.method === 'string' && (typeof m.id === 'string' || typeof m.id === 'number') ? String(m.id) : undefined;
  } catch {
    return undefined;
  }
}

/** On an event-stream answer to one request, tells `asked` of each request the server makes on it. */
export function tap_server_requests(asked: (server_request_id: string, under: string) => void): Middleware {
  return (next) => async (input, init) => {
    const res = await next(input, init);
    const under = request_id_of(init?.body);
    if (!res.ok || under === undefined || !res.body || !(res.headers.get('content-type') ?? '').startsWith('text/event-stream')) return res;
    const body = tap_event_stream(res.body, (m) => {
      const msg = m as { id?: unknown; method?: unknown };
      if (typeof msg.method === 'string' && (typeof msg.id === 'string' || typeof msg.id === 'number')) asked(String(msg.id), under);
    });
    return new Response(body, { status: res.status, statusText: res.statusText, headers: res.headers });
  };
}

/** Sets a profile's own headers and its token on `headers`; `oauth_token` is the access token of an OAuth profile's sign-in. */
export function set_profile_headers(headers: Headers, target: Target, oauth_token: string | undefined): void {
  const a = target.profile?.auth;
  if (a?.method === 'custom') for (const [k, v] of Object.entries(a.headers)) headers.set(k, v);
  if (a?.method === 'bearer' && a.token !== '') headers.set('authorization', `Bearer ${a.token}`);
  if (a?.method === 'oauth' && oauth_token !== undefined) headers.set('authorization', `Bearer ${oauth_token}`);
}
