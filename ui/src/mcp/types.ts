// What the session's parts and the screens above them share: where a connection goes, the states
// it passes through, what a request may carry, and how the session gets a transport (a factory it
// is given: the page's goes through Vireon's proxy, the unit tests' to a server in the process).
import type { Progress, ServerCapabilities, JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';
import type { Transport } from '@modelcontextprotocol/sdk/shared/transport.js';
import type { Profile } from '../api/workspace';
import type { ServerRequestScript } from '../logic/server_requests';
import type { ServerRequest } from '../logic/test_doc';
import type { HttpFailure } from './errors';

export interface ServerInfo {
  name: string;
  version: string;
  title?: string;
  protocol_version: string;
  capabilities: ServerCapabilities;
  instructions?: string;
  session_id?: string;
}

export interface Target {
  server_url: string;
  profile?: Profile;
}

export type ConnectionState =
  | { status: 'disconnected' }
  | { status: 'connecting'; target: Target }
  | { status: 'redirecting'; target: Target }
  | { status: 'connected'; target: Target; info: ServerInfo }
  | { status: 'failed'; target: Target; error: string }
  /** The server no longer knows the session (it restarted, say): re-initialize to go on. */
  | { status: 'lost'; target: Target; error: string };

/** The target of a state, when it has one. */
export function target_of(s: ConnectionState): Target | undefined {
  return s.status === 'disconnected' ? undefined : s.target;
}

/** Names a connection's target: what the page keeps per connection is filed under it. */
export function target_key(t: Target | undefined): string {
  return t ? `${t.profile?.id ?? ''}|${t.server_url}` : '';
}

/** What a reload keeps of the connection: where it went, never the profile's secrets. */
export interface KeptTarget {
  server_url: string;
  profile_id?: string;
}

export function read_kept_target(raw: unknown): KeptTarget | null {
  const t = raw as KeptTarget | null;
  if (typeof t !== 'object' || t === null || typeof t.server_url !== 'string') return null;
  return typeof t.profile_id === 'string' ? { server_url: t.server_url, profile_id: t.profile_id } : { server_url: t.server_url };
}

export interface LogEntry {
  seq: number;
  time: number;
  level: string;
  logger?: string;
  data: unknown;
}

export interface ResourceUpdate {
  seq: number;
  time: number;
  uri: string;
}

export interface RequestOptions {
  onprogress?: (p: Progress) => void;
  signal?: AbortSignal;
  timeout_ms?: number;
  /** False for requests that are not the user's own (replays, background refreshes). */
  record?: boolean;
  /** Answers what the server asks during this request (a replayed test). */
  script?: ServerRequestScript;
  /** Collects what the server asks during this request and the answers given (a recorded task run). */
  collector?: ServerRequest[];
  /** The server's task that this request follows (tasks/get, tasks/result). */
  task_id?: string;
}

/** What the session gives the transport it has made, and learns from it. */
export interface TransportHooks {
  /** Sets the profile's own headers and its token on a request's headers. */
  add_auth(headers: Headers): void;
  /** An answer that was not a success: the error text names what it said, and OAuth reads it. */
  failed(failure: HttpFailure): void;
  /** A request the transport does not send (the proxy forwards POST only). */
  refused(method: string): void;
  /** The server asked its request `server_request_id` while answering our request `under`. */
  asked_under(server_request_id: string, under: string): void;
}

export interface SessionTransport extends Transport {
  /** Sends `message` so that it still goes out while the page unloads (over HTTP: a keepalive POST). */
  send_as_page_goes?(message: JSONRPCMessage): void;
}

/** Makes the transport of one connection to `target`. */
export type TransportFactory = (target: Target, hooks: TransportHooks) => Promise<SessionTransport>;
