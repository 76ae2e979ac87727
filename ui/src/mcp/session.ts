import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import type { RequestHandlerExtra } from '@modelcontextprotocol/sdk/shared/protocol.js';
import type { ClientCapabilities, ClientNotification, ClientRequest, JSONRPCMessage, Progress, ServerCapabilities } from '@modelcontextprotocol/sdk/types.js';
import type { Profile } from '../api/workspace';
import { elicitation_completed, inbox, inbox_add, inbox_settle } from '../lib/inbox';
import { ended_items, type InboxEnd } from '../lib/inbox_ends';
import { note_notification, type NotificationEntry } from '../lib/notifications';
import { roots, roots_asked } from '../lib/roots';
import { kept_store, session_storage, Store } from '../lib/store';
import { task_finished, task_runs, task_seen, task_started } from '../lib/tasks';
import type { ServerRequestScript } from '../logic/server_requests';
import type { Answer, ServerRequest, TestStep } from '../logic/test_doc';
import { roots_result, unanswered_because, unanswered_on_disconnect, unservable } from './answers';
import { ClientTaskStore } from './client_tasks';
import { error_code } from './codes';
import { describe_error, is_http_status, is_lost_session, is_mcp_error, then_sentence, type HttpFailure } from './errors';
import { load_sdk, sdk } from './sdk_loader';
import { BrowserOAuthProvider } from './oauth_provider';
import { ProtocolLog } from './protocol_log';
import { track_call, type RefusedOnUnload } from './reload_cut';
import { tap_event_stream } from './stream_tap';
import { follow_task, is_terminal, type TaskEnd, type TaskView } from './task_runner';
import { TracingTransport } from './tracing_transport';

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

function read_kept_target(raw: unknown): KeptTarget | null {
  const t = raw as KeptTarget | null;
  if (typeof t !== 'object' || t === null || typeof t.server_url !== 'string') return null;
  return typeof t.profile_id === 'string' ? { server_url: t.server_url, profile_id: t.profile_id } : { server_url: t.server_url };
}

function read_steps(raw: unknown): TestStep[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter((s): s is TestStep => typeof s === 'object' && s !== null && typeof (s as TestStep).method === 'string' && typeof (s as TestStep).expected === 'object');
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

export const default_timeout_ms = 60_000;

/** What this client declares at initialize (protocol 2025-11-25). */
export const client_capabilities: ClientCapabilities = {
  sampling: { tools: {} },
  elicitation: { form: {}, url: {} },
  roots: { listChanged: true },
  tasks: { list: {}, cancel: {}, requests: { sampling: { createMessage: {} }, elicitation: { create: {} } } },
};

/** The methods a server may send that this client answers itself or through the person. */
const served_by_person = new Set(['sampling/createMessage', 'elicitation/create']);

/** Why the page cannot hear what a server sends outside the answer to one of its requests. */
export const post_only_note =
  "Vireon's proxy forwards POST requests only, so a server's own stream (GET) is not available: what the server sends outside the answer to one of this page's requests does not arrive here.";

// A request of ours on its way: what it was, and who answers what the server asks under it.
interface Outgoing {
  label: string;
  collector?: ServerRequest[];
  script?: ServerRequestScript;
  /** Its JSON-RPC id, once sent. */
  id?: string;
  /** The server's task it follows. */
  task_id?: string;
}

/** The server's task that a request of the server's belongs to, by its related-task metadata. */
function related_task_of(params: Record<string, unknown>): string | null {
  const related = (params._meta as Record<string, unknown> | undefined)?.['io.modelcontextprotocol/related-task'] as { taskId?: unknown } | undefined;
  return typeof related?.taskId === 'string' ? related.taskId : null;
}

// Thrown by a request handler to send this exact JSON-RPC error (McpError would prefix its message).
class AnswerError extends Error {
  constructor(
    readonly code: number,
    message: string,
    readonly data?: unknown,
  ) {
    super(message);
  }
}

type Extra = RequestHandlerExtra<ClientRequest, ClientNotification>;

export function request_label(method: string, params: Record<string, unknown> | undefined): string {
  const p = params ?? {};
  const what = typeof p.name === 'string' ? p.name : typeof p.uri === 'string' ? p.uri : typeof p.taskId === 'string' ? p.taskId : '';
  return what ? `${method} ${what}` : method;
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

export function proxy_endpoint(server_url: string): URL {
  return new URL('/api/mcp-proxy?url=' + encodeURIComponent(server_url), location.origin);
}

function plain_json<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

/** The answer a finished task stands for in a saved test; none for a cancelled task. */
export function answer_of_task_end(end: TaskEnd): Answer | undefined {
  if (end.status === 'cancelled') return undefined;
  if ('result' in end) return { result: plain_json(end.result) };
  return answer_of_error(end.error);
}

/** The server's JSON-RPC error as an answer; a time-out or closed connection is not one. */
export function answer_of_error(e: unknown): Answer | undefined {
  if (is_mcp_error(e) && e.code !== error_code.RequestTimeout && e.code !== error_code.ConnectionClosed) {
    const error: { code: number; message: string; data?: unknown } = {
      code: e.code,
      message: e.message.replace(/^MCP error -?\d+: /, ''),
    };
    if (e.data !== undefined) error.data = plain_json(e.data);
    return { error };
  }
  return undefined;
}

let log_seq = 0;

// One MCP session through the local proxy, and what it has seen.
export class McpSession {
  readonly state = new Store<ConnectionState>({ status: 'disconnected' });
  readonly protocol = new ProtocolLog();
  readonly logs = new Store<LogEntry[]>([]);
  readonly updates = new Store<ResourceUpdate[]>([]);
  // A recording in progress survives a reload of the page (session storage, this tab only).
  readonly recording = kept_store<boolean>(session_storage, 'vireon.recording', false, (v) => v === true);
  readonly recorded = kept_store<TestStep[]>(session_storage, 'vireon.recorded', [], read_steps);
  /** Where this tab was connected; after a reload the page offers to connect there again. */
  readonly last_target = kept_store<KeptTarget | null>(session_storage, 'vireon.connection', null, read_kept_target);
  readonly timeout_ms = new Store<number>(default_timeout_ms);

  private client_?: Client;
  private transport_?: TracingTransport;
  private oauth_?: BrowserOAuthProvider;
  private last_failure_?: HttpFailure;
  private generation_ = 0;
  // Our requests in flight by JSON-RPC id, and for each server request the id of ours it came under.
  private readonly outgoing_ = new Map<string, Outgoing>();
  private readonly asked_under_ = new Map<string, string>();
  private sending_?: Outgoing;
  private told_post_only_ = false;
  private readonly client_tasks_ = new ClientTaskStore();
  private readonly listeners_ = new Set<(n: NotificationEntry) => void>();
  private readonly task_news_ = new Map<string, Set<() => void>>();

  constructor() {
    // A changed list of roots is announced to the connected server.
    roots.subscribe(() => {
      if (this.connected()) this.client_?.sendRootsListChanged().catch((e: unknown) => this.protocol.transport_event(`notifications/roots/list_changed could not be sent: ${describe_error(e)}`));
    });
    // The server cancelled a task of ours that still waits for the person: it leaves the inbox.
    this.client_tasks_.on_change = (task) => {
      if (task.status !== 'cancelled') return;
      for (const item of inbox.get()) if (item.task_id === task.taskId) item.end('cancelled by the server (tasks/cancel)');
    };
  }

  /** Tells `listener` of every notification from now on; answers the function that stops it. */
  on_notification(listener: (n: NotificationEntry) => void): () => void {
    this.listeners_.add(listener);
    return () => this.listeners_.delete(listener);
  }

  /**
   * Builds the fetch that the SDK uses: the profile's headers and tokens go on every request, and
   * only POST reaches the proxy (a GET for the server's own stream is answered here: not offered).
   */
  private make_fetch(target: Target): typeof fetch {
    return async (input, init) => {
      const method = (init?.method ?? 'GET').toUpperCase();
      if (method !== 'POST') {
        if (!this.told_post_only_) this.protocol.transport_event(`${method} is not sent: ${post_only_note}`);
        this.told_post_only_ = true;
        return new Response(null, { status: 405, statusText: 'Method Not Allowed' });
      }
      const res = await fetch(input, { ...init, headers: this.with_auth(target, new Headers(init?.headers)) });
      if (!res.ok) {
        const body = await res.clone().text().catch(() => '');
        this.last_failure_ = { status: res.status, body, headers: res.headers };
        return res;
      }
      // The server's requests on this answer belong to the request that was posted.
      const under = request_id_of(init?.body);
      if (under === undefined || !res.body || !(res.headers.get('content-type') ?? '').startsWith('text/event-stream')) return res;
      const body = tap_event_stream(res.body, (m) => {
        const msg = m as { id?: unknown; method?: unknown };
        if (typeof msg.method === 'string' && (typeof msg.id === 'string' || typeof msg.id === 'number')) this.asked_under_.set(String(msg.id), under);
      });
      return new Response(body, { status: res.status, statusText: res.statusText, headers: res.headers });
    };
  }

  /** `headers` with the profile's own headers and tokens. */
  private with_auth(target: Target, headers: Headers): Headers {
    const a = target.profile?.auth;
    if (a?.method === 'custom') for (const [k, v] of Object.entries(a.headers)) headers.set(k, v);
    if (a?.method === 'bearer' && a.token !== '') headers.set('authorization', `Bearer ${a.token}`);
    if (a?.method === 'oauth' && this.oauth_) {
      const tokens = this.oauth_.tokens();
      if (tokens) headers.set('authorization', `Bearer ${tokens.access_token}`);
    }
    return headers;
  }

  /**
   * The page is going away (a reload, say): each request that waits for the person gets the
   * refusal that Disconnect sends, posted so that it outlives the page (the SDK's own sending
   * would not get out in time). Answers what was refused.
   */
  refuse_on_unload(): RefusedOnUnload[] {
    const s = this.state.get();
    const transport = this.transport_;
    if (s.status !== 'connected' || !transport) return [];
    // A request answered with a task of ours has had its answer.
    const waiting = inbox.get().filter((i) => i.request_id !== null && i.task_id === null);
    for (const item of waiting) {
      const message = { jsonrpc: '2.0' as const, id: item.request_id as string | number, error: unanswered_on_disconnect() };
      const headers = new Headers({ 'content-type': 'application/json', accept: 'application/json, text/event-stream' });
      if (transport.sessionId) headers.set('mcp-session-id', transport.sessionId);
      if (transport.protocolVersion) headers.set('mcp-protocol-version', transport.protocolVersion);
      this.protocol.record('out', message);
      void fetch(proxy_endpoint(s.target.server_url), { method: 'POST', keepalive: true, headers: this.with_auth(s.target, headers), body: JSON.stringify(message) }).catch(() => undefined);
      inbox_settle(item.id, 'refused: the page was reloaded or closed', true);
    }
    return waiting.map((i) => ({ method: i.method, origin: i.origin }));
  }

  private watch_sending(message: JSONRPCMessage): void {
    const m = message as { id?: unknown; method?: unknown };
    if (this.sending_ && typeof m.method === 'string' && m.id !== undefined) {
      this.sending_.id = String(m.id);
      this.outgoing_.set(String(m.id), this.sending_);
      this.sending_ = undefined;
    }
  }

  private watch_received(message: JSONRPCMessage): void {
    const m = message as { id?: unknown; method?: unknown; params?: unknown };
    if (typeof m.method !== 'string') {
      // An answer to a request of ours: it is no longer on its way.
      if (m.id !== undefined) this.outgoing_.delete(String(m.id));
      return;
    }
    if (m.id !== undefined) return;
    const entry = note_notification(m.method, m.params);
    const params = (m.params ?? {}) as Record<string, unknown>;
    if (m.method === 'notifications/elicitation/complete' && typeof params.elicitationId === 'string') elicitation_completed(params.elicitationId);
    // Whatever its id (the SDK skips id 0), a request the server cancelled leaves the inbox.
    if (m.method === 'notifications/cancelled' && (typeof params.requestId === 'string' || typeof params.requestId === 'number')) {
      this.end_inbox({ kind: 'server_cancelled', request_id: params.requestId, reason: typeof params.reason === 'string' ? params.reason : undefined });
    }
    if (m.method === 'notifications/tasks/status' && typeof params.taskId === 'string') {
      task_seen(params as unknown as TaskView, 'notification');
      for (const wake of this.task_news_.get(params.taskId) ?? []) wake();
      if (typeof params.status === 'string' && is_terminal(params.status)) this.end_inbox({ kind: 'task_ended', task_id: params.taskId, status: params.status });
    }
    for (const l of [...this.listeners_]) l(entry);
  }

  /** Ends the inbox items that `end` leaves without a use. */
  private end_inbox(end: InboxEnd): void {
    for (const { item, outcome } of ended_items(inbox.get(), end)) item.end(outcome);
  }

  /** Who answers a server request: what our request that it came under says, if known. */
  private origin_of(server_request_id: string | number): Outgoing | undefined {
    const under = this.asked_under_.get(String(server_request_id));
    return under === undefined ? undefined : this.outgoing_.get(under);
  }

  /** Gets the answer to one server request: from a replayed test, from the roots list, or from the person. */
  private async obtain(method: string, params: Record<string, unknown>, origin: Outgoing | undefined, extra: Extra, task_id: string | null): Promise<Answer> {
    if (origin?.script) return origin.script.answer(method, params);
    if (method === 'roots/list') {
      roots_asked.update((l) => [...l.slice(-49), { time: Date.now(), origin: origin?.label ?? null }]);
      return { result: roots_result(roots.get()) };
    }
    if (!served_by_person.has(method)) return { error: unservable(method) };
    return new Promise<Answer>((resolve) => {
      const item = inbox_add({
        method,
        params,
        origin: origin?.label ?? null,
        task_id,
        request_id: extra.requestId,
        under: origin?.id ?? null,
        follows_task: related_task_of(params) ?? origin?.task_id ?? null,
        answer: (a, outcome) => {
          inbox_settle(item.id, outcome);
          resolve(a);
        },
        end: (outcome) => {
          inbox_settle(item.id, outcome, true);
          resolve({ error: unanswered_because(outcome) });
        },
      });
      // The server gave up on it (notifications/cancelled) or the connection went, maybe already.
      extra.signal.addEventListener('abort', () => {
        const reason = extra.signal.reason;
        item.end(`cancelled by the server${reason ? `: ${String(reason)}` : ''}`);
      });
      if (this.transport_?.cancelled(extra.requestId)) item.end('cancelled by the server');
    });
  }

  /** Answers one server request; a JSON-RPC error answer is thrown as such. */
  private async serve(method: string, raw_params: unknown, extra: Extra): Promise<Record<string, unknown>> {
    const params = plain_json((raw_params ?? {}) as Record<string, unknown>);
    const origin = this.origin_of(extra.requestId);
    this.asked_under_.delete(String(extra.requestId));
    const record = (answer: Answer) => origin?.collector?.push({ method, params, answer: plain_json(answer) });
    const task = params.task as { ttl?: number } | undefined;
    if (task && extra.taskStore && served_by_person.has(method)) {
      // Asked for as a task: the server gets the task at once and polls it until it has the answer.
      const store = extra.taskStore;
      const created = await store.createTask({ ttl: typeof task.ttl === 'number' ? task.ttl : null });
      void this.obtain(method, params, origin, extra, created.taskId)
        .then(async (answer) => {
          record(answer);
          if ('error' in answer) await store.updateTaskStatus(created.taskId, 'failed', answer.error.message);
          else await store.storeTaskResult(created.taskId, 'completed', answer.result as Record<string, unknown>);
        })
        .catch((e: unknown) => this.protocol.transport_event(`The answer to task ${created.taskId} could not be stored: ${describe_error(e)}`));
      return { task: created };
    }
    const answer = await this.obtain(method, params, origin, extra, null);
    record(answer);
    if ('error' in answer) throw new AnswerError(answer.error.code, answer.error.message, answer.error.data);
    return answer.result as Record<string, unknown>;
  }

  private describe(e: unknown): string {
    return describe_error(e, this.last_failure_);
  }

  async connect(target: Target): Promise<void> {
    await this.disconnect();
    const generation = ++this.generation_;
    this.state.set({ status: 'connecting', target });
    this.oauth_ = target.profile?.auth?.method === 'oauth' ? new BrowserOAuthProvider(target.server_url) : undefined;
    try {
      await this.open(target);
    } catch (e) {
      if (generation !== this.generation_) return;
      if (this.oauth_ && is_http_status(e, 401)) {
        const result = await this.authorize().catch((err: unknown) => {
          this.state.set({ status: 'failed', target, error: `OAuth sign-in failed: ${this.describe(err)}` });
          return 'FAILED' as const;
        });
        if (result === 'FAILED') return;
        if (result === 'REDIRECT') {
          this.state.set({ status: 'redirecting', target });
          return;
        }
        try {
          await this.open(target);
          return;
        } catch (again) {
          e = again;
        }
      }
      await this.drop();
      const hint = is_http_status(e, 401) && !target.profile ? 'This server wants authorization: create a profile with a bearer token or OAuth on the Profiles page and connect through it.' : '';
      if (generation === this.generation_) this.state.set({ status: 'failed', target, error: then_sentence(this.describe(e), hint) });
    }
  }

  /** Runs the SDK's OAuth flow against the MCP server itself (not the proxy). */
  private async authorize(code?: string): Promise<'AUTHORIZED' | 'REDIRECT'> {
    if (!this.oauth_) throw new Error('this profile does not use OAuth');
    const { auth, extractWWWAuthenticateParams } = await load_sdk();
    const failure = this.last_failure_;
    const params = failure && failure.status === 401 ? extractWWWAuthenticateParams(new Response(null, { status: 401, headers: failure.headers })) : {};
    return auth(this.oauth_, {
      serverUrl: this.oauth_.server_url,
      resourceMetadataUrl: params.resourceMetadataUrl,
      scope: params.scope,
      authorizationCode: code,
    });
  }

  /** Finishes a sign-in that came back to the callback path, then connects. */
  async finish_oauth(target: Target, code: string): Promise<void> {
    this.oauth_ = new BrowserOAuthProvider(target.server_url);
    this.last_failure_ = undefined;
    await this.authorize(code);
  }

  private async open(target: Target): Promise<void> {
    this.last_failure_ = undefined;
    this.told_post_only_ = false;
    const { Client, StreamableHTTPClientTransport, CreateMessageRequestSchema, ElicitRequestSchema, ListRootsRequestSchema, LoggingMessageNotificationSchema, ResourceUpdatedNotificationSchema } = await load_sdk();
    const http = new StreamableHTTPClientTransport(proxy_endpoint(target.server_url), { fetch: this.make_fetch(target) });
    const transport = new TracingTransport(http, this.protocol, { sending: (m) => this.watch_sending(m), received: (m) => this.watch_received(m) });
    const client = new Client({ name: 'vireon', version: '0.1.0' }, { capabilities: client_capabilities, taskStore: this.client_tasks_ });
    client.setRequestHandler(CreateMessageRequestSchema, (r, extra) => this.serve(r.method, r.params, extra) as never);
    client.setRequestHandler(ElicitRequestSchema, (r, extra) => this.serve(r.method, r.params, extra) as never);
    client.setRequestHandler(ListRootsRequestSchema, (r, extra) => this.serve(r.method, r.params, extra) as never);
    client.fallbackRequestHandler = async (r) => {
      const e = unservable(r.method);
      throw new AnswerError(e.code, e.message);
    };
    client.setNotificationHandler(LoggingMessageNotificationSchema, (n) => {
      const p = n.params;
      this.logs.update((list) => [...list.slice(-1999), { seq: ++log_seq, time: Date.now(), level: p.level, logger: p.logger, data: p.data }]);
    });
    client.setNotificationHandler(ResourceUpdatedNotificationSchema, (n) => {
      this.updates.update((list) => [...list.slice(-499), { seq: ++log_seq, time: Date.now(), uri: n.params.uri }]);
    });
    client.onclose = () => {
      if (this.client_ === client) {
        this.client_ = undefined;
        this.transport_ = undefined;
        const s = this.state.get();
        if (s.status === 'connected') this.state.set({ status: 'failed', target: s.target, error: 'The connection closed.' });
      }
    };
    this.client_ = client;
    this.transport_ = transport;
    await client.connect(transport, { timeout: this.timeout_ms.get() });
    const version = client.getServerVersion();
    this.last_target.set(target.profile ? { server_url: target.server_url, profile_id: target.profile.id } : { server_url: target.server_url });
    this.state.set({
      status: 'connected',
      target,
      info: {
        name: version?.name ?? '(unnamed)',
        version: version?.version ?? '',
        title: version?.title,
        protocol_version: transport.protocolVersion ?? '',
        capabilities: client.getServerCapabilities() ?? {},
        instructions: client.getInstructions(),
        session_id: transport.sessionId,
      },
    });
  }

  private async drop(): Promise<void> {
    const client = this.client_;
    this.client_ = undefined;
    this.transport_ = undefined;
    if (client) await client.close().catch(() => undefined);
    this.outgoing_.clear();
    this.asked_under_.clear();
    this.client_tasks_.clear();
    task_runs.set([]);
  }

  /**
   * Leaves the session. Requests that still wait for the person are answered with an error first,
   * so that none is left unanswered. The session is not ended on the server: that takes a DELETE,
   * which the proxy does not forward.
   */
  async disconnect(): Promise<void> {
    this.generation_++;
    const waiting = inbox.get();
    for (const item of waiting) item.answer({ error: unanswered_on_disconnect() }, 'refused: the page disconnected');
    // Let those answers go out before the transport closes.
    if (waiting.length > 0) {
      await new Promise((r) => setTimeout(r, 0));
      await this.transport_?.flush_answers(3000);
    }
    await this.drop();
    this.last_target.set(null);
    this.state.set({ status: 'disconnected' });
  }

  /** Starts a new session with the same server and profile, after the old one was lost or failed. */
  async reinitialize(): Promise<void> {
    const t = target_of(this.state.get());
    if (t) await this.connect(t);
  }

  connected(): boolean {
    return this.state.get().status === 'connected' && this.client_ !== undefined;
  }

  /**
   * Sends one request and answers its result. A JSON-RPC error is thrown as the
   * SDK's McpError; anything else as an Error whose message says what happened.
   */
  async request(method: string, params: Record<string, unknown> = {}, options: RequestOptions = {}): Promise<Record<string, unknown>> {
    const record = options.record !== false && this.recording.get();
    const collector = options.collector ?? (record ? [] : undefined);
    const outgoing: Outgoing = { label: request_label(method, params), collector, script: options.script, task_id: options.task_id };
    // What the server asked under this request and still waits in the inbox ends with it.
    const ended = (how: Extract<InboxEnd, { kind: 'call_ended' }>['how']) => {
      if (outgoing.id !== undefined) this.end_inbox({ kind: 'call_ended', under: outgoing.id, how });
    };
    // The person's own requests: a reload that cuts one off says so afterwards.
    const untrack = options.record !== false ? track_call(outgoing.label, method === 'tools/call' ? params.arguments : params) : undefined;
    const send = async () => {
      const client = this.client_;
      if (!client) throw new Error('Not connected: connect to an MCP server first.');
      // The SDK sends the request before request() returns; the watch on the transport takes this.
      this.sending_ = outgoing;
      try {
        return (await client.request({ method, params } as never, sdk().ResultSchema, {
          onprogress: options.onprogress,
          signal: options.signal,
          timeout: options.timeout_ms ?? this.timeout_ms.get(),
          resetTimeoutOnProgress: true,
        })) as Record<string, unknown>;
      } finally {
        this.sending_ = undefined;
      }
    };
    const recorded_params = plain_json(params);
    const keep = (expected: Answer) => {
      const step: TestStep = { method, params: recorded_params, expected };
      if (collector && collector.length > 0) step.serverRequests = collector;
      this.recorded.update((s) => [...s, step]);
    };
    try {
      let result: Record<string, unknown>;
      try {
        result = await send();
      } catch (e) {
        // An expired OAuth token: refresh it once and send again.
        if (!(this.oauth_ && is_http_status(e, 401))) throw e;
        if ((await this.authorize()) !== 'AUTHORIZED') throw e;
        result = await send();
      }
      if (record) keep({ result: plain_json(result) });
      ended('answered');
      return result;
    } catch (e) {
      const answer = answer_of_error(e);
      ended(options.signal?.aborted ? 'cancelled' : is_mcp_error(e) && e.code === error_code.RequestTimeout ? 'timed_out' : answer ? 'answered' : 'failed');
      if (answer) {
        if (record) keep(answer);
        throw e;
      }
      const s = this.state.get();
      // Requests still on their way when the session was lost end with the reason it was lost.
      if (s.status === 'lost') throw new Error(s.error, { cause: e });
      const text = this.describe(e);
      if (this.transport_?.sessionId && s.status === 'connected' && is_lost_session(e, this.last_failure_)) {
        const reason = `The server no longer knows this session (${text}). Re-initialize to start a new one.`;
        this.state.set({ status: 'lost', target: s.target, error: reason });
        await this.drop();
        throw new Error(reason, { cause: e });
      }
      throw new Error(text, { cause: e });
    } finally {
      untrack?.();
    }
  }

  /** Whether the connected server declares completions. */
  offers_completions(): boolean {
    const s = this.state.get();
    return s.status === 'connected' && s.info.capabilities.completions !== undefined;
  }

  /**
   * completion/complete for one argument of a prompt or resource template; `others` are the
   * arguments already filled in, passed as context.
   */
  async complete(ref: { type: 'ref/prompt'; name: string } | { type: 'ref/resource'; uri: string }, name: string, value: string, others: Record<string, string>): Promise<{ values: string[]; total?: number; hasMore?: boolean }> {
    const context = Object.fromEntries(Object.entries(others).filter(([k, v]) => k !== name && v !== ''));
    const params: Record<string, unknown> = { ref, argument: { name, value } };
    if (Object.keys(context).length > 0) params.context = { arguments: context };
    const r = await this.request('completion/complete', params, { record: false });
    const c = (r.completion ?? {}) as { values?: unknown; total?: unknown; hasMore?: unknown };
    return {
      values: Array.isArray(c.values) ? c.values.filter((v): v is string => typeof v === 'string') : [],
      total: typeof c.total === 'number' ? c.total : undefined,
      hasMore: c.hasMore === true,
    };
  }

  /** Sends ping; answers the round-trip time in milliseconds. */
  async ping(): Promise<number> {
    const t0 = performance.now();
    await this.request('ping', {}, { record: false });
    return performance.now() - t0;
  }

  /** Waits `ms`, or less when a status notification for the task arrives. */
  private task_sleep(ms: number, task_id: string): Promise<void> {
    return new Promise((resolve) => {
      const waiters = this.task_news_.get(task_id) ?? new Set<() => void>();
      this.task_news_.set(task_id, waiters);
      const done = () => {
        clearTimeout(timer);
        waiters.delete(done);
        resolve();
      };
      const timer = setTimeout(done, ms);
      waiters.add(done);
    });
  }

  /**
   * Calls a tool as a task: the server answers with a task at once, which is then followed with
   * tasks/get (at the server's poll interval) and tasks/result. When recording, the whole run is
   * one step: the call, its final answer and what the server asked meanwhile.
   */
  async call_tool_as_task(
    name: string,
    args: unknown,
    options: { ttl?: number; onprogress?: (p: Progress) => void; record?: boolean; script?: ServerRequestScript; on_created?: (task: TaskView) => void } = {},
  ): Promise<TaskEnd> {
    const record = options.record !== false && this.recording.get();
    const collector: ServerRequest[] | undefined = record ? [] : undefined;
    const params: Record<string, unknown> = { name, arguments: args, task: options.ttl !== undefined ? { ttl: options.ttl } : {} };
    const untrack = options.record !== false ? track_call(`tools/call ${name} (as a task)`, args) : undefined;
    try {
      return await this.follow_tool_task(name, params, record, collector, options);
    } finally {
      untrack?.();
    }
  }

  private async follow_tool_task(
    name: string,
    params: Record<string, unknown>,
    record: boolean,
    collector: ServerRequest[] | undefined,
    options: { onprogress?: (p: Progress) => void; script?: ServerRequestScript; on_created?: (task: TaskView) => void },
  ): Promise<TaskEnd> {
    const created = await this.request('tools/call', params, { record: false, onprogress: options.onprogress, collector, script: options.script });
    const parsed = sdk().CreateTaskResultSchema.safeParse(created);
    if (!parsed.success) throw new Error(`The server answered the call with no task (it may not run ${name} as a task): ${JSON.stringify(created).slice(0, 300)}`);
    const first = parsed.data.task as TaskView;
    task_started(first, name);
    options.on_created?.(first);
    const quiet = { record: false, collector, script: options.script, task_id: first.taskId };
    try {
      const end = await follow_task(
        first,
        {
          get: async (id) => (await this.request('tasks/get', { taskId: id }, quiet)) as unknown as TaskView,
          // tasks/result waits for the end of the task: no time-out of ours applies.
          result: (id) => this.request('tasks/result', { taskId: id }, { ...quiet, timeout_ms: 24 * 3600_000 }),
          sleep: (ms, id) => this.task_sleep(ms, id),
        },
        (t) => task_seen(t, 'poll'),
      );
      task_finished(first.taskId, end);
      this.end_inbox({ kind: 'task_ended', task_id: first.taskId, status: end.status });
      const answer = record ? answer_of_task_end(end) : undefined;
      if (answer) {
        const step: TestStep = { method: 'tools/call', params: plain_json(params), expected: answer };
        if (collector && collector.length > 0) step.serverRequests = collector;
        this.recorded.update((s) => [...s, step]);
      }
      return end;
    } catch (e) {
      task_finished(first.taskId, null, describe_error(e));
      this.end_inbox({ kind: 'task_ended', task_id: first.taskId, status: 'no longer followed' });
      throw e;
    }
  }

  /** tasks/cancel; the task's new status is what the server answers. */
  async cancel_task(task_id: string): Promise<void> {
    const r = (await this.request('tasks/cancel', { taskId: task_id }, { record: false })) as unknown as TaskView;
    if (typeof r.status === 'string') task_seen(r, 'cancel');
    for (const wake of this.task_news_.get(task_id) ?? []) wake();
  }

  forget_oauth_tokens(server_url: string): void {
    new BrowserOAuthProvider(server_url).invalidateCredentials('all');
  }
}

export const session = new McpSession();
