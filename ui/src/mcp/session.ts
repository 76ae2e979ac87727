// One MCP session and what it has seen. It makes each connection's transport with the factory it
// is given, and brings the parts together: the routing of what the server asks
// (request_routing.ts), the recording of the person's requests (recording.ts), tools called as
// tasks (tool_tasks.ts), the client's own tasks (client_tasks.ts) and an OAuth profile's sign-in.
import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import type { ClientCapabilities, JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';
import { inbox, inbox_settle } from '../lib/inbox';
import { note_notification, type NotificationEntry } from '../lib/notifications';
import { roots } from '../lib/roots';
import { kept_store, session_storage, Store } from '../lib/store';
import { task_runs } from '../lib/tasks';
import type { TaskEnd } from '../logic/task_runner';
import type { InboxEnd } from '../lib/inbox_ends';
import { unanswered_on_disconnect, unservable } from './answers';
import { ClientTaskStore } from './client_tasks';
import { error_code } from './codes';
import { describe_error, is_http_status, is_lost_session, is_mcp_error, then_sentence, type HttpFailure } from './errors';
import { BrowserOAuthProvider, sign_in } from './oauth_provider';
import { ProtocolLog } from './protocol_log';
import { post_only_note, set_profile_headers } from './proxy_fetch';
import { answer_of_error, plain_json, Recording } from './recording';
import { track_call, type RefusedOnUnload } from './reload_cut';
import { AnswerError, request_label, RequestRouting, type Outgoing } from './request_routing';
import { load_sdk, sdk } from './sdk_loader';
import { ToolTasks, type TaskCallOptions } from './tool_tasks';
import { TracingTransport } from './tracing_transport';
import {
  read_kept_target,
  target_of,
  type ConnectionState,
  type KeptTarget,
  type LogEntry,
  type RequestOptions,
  type ResourceUpdate,
  type Target,
  type TransportFactory,
} from './types';

export const default_timeout_ms = 60_000;

/** What this client declares at initialize (protocol 2025-11-25). */
export const client_capabilities: ClientCapabilities = {
  sampling: { tools: {} },
  elicitation: { form: {}, url: {} },
  roots: { listChanged: true },
  tasks: { list: {}, cancel: {}, requests: { sampling: { createMessage: {} }, elicitation: { create: {} } } },
};

let log_seq = 0;

export class McpSession {
  readonly state = new Store<ConnectionState>({ status: 'disconnected' });
  readonly protocol = new ProtocolLog();
  readonly logs = new Store<LogEntry[]>([]);
  readonly updates = new Store<ResourceUpdate[]>([]);
  private readonly recording_ = new Recording();
  // A recording in progress survives a reload of the page (session storage, this tab only).
  readonly recording = this.recording_.on;
  readonly recorded = this.recording_.steps;
  /** Where this tab was connected; after a reload the page offers to connect there again. */
  readonly last_target = kept_store<KeptTarget | null>(session_storage, 'vireon.connection', null, read_kept_target);
  readonly timeout_ms = new Store<number>(default_timeout_ms);

  private client_?: Client;
  private transport_?: TracingTransport;
  private oauth_?: BrowserOAuthProvider;
  private last_failure_?: HttpFailure;
  private generation_ = 0;
  private told_post_only_ = false;
  private readonly client_tasks_ = new ClientTaskStore();
  private readonly listeners_ = new Set<(n: NotificationEntry) => void>();
  private readonly routing_ = new RequestRouting({
    cancelled: (id) => this.transport_?.cancelled(id) ?? false,
    note: (text) => this.protocol.transport_event(text),
  });
  private readonly tasks_ = new ToolTasks(
    (method, params, options) => this.request(method, params, options),
    this.recording_,
    (end) => this.routing_.end_inbox(end),
  );

  constructor(private readonly make_transport_: TransportFactory) {
    // A changed list of roots is announced to the connected server.
    roots.subscribe(() => {
      if (this.connected())
        this.client_
          ?.sendRootsListChanged()
          .catch((e: unknown) => this.protocol.transport_event(`notifications/roots/list_changed could not be sent: ${describe_error(e)}`));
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
   * The page is going away (a reload, say): each request that waits for the person gets the
   * refusal that Disconnect sends, sent so that it outlives the page. Answers what was refused.
   */
  refuse_on_unload(): RefusedOnUnload[] {
    const transport = this.transport_;
    if (this.state.get().status !== 'connected' || !transport) return [];
    // A request answered with a task of ours has had its answer.
    const waiting = inbox.get().filter((i) => i.request_id !== null && i.task_id === null);
    for (const item of waiting) {
      transport.send_as_page_goes({ jsonrpc: '2.0', id: item.request_id as string | number, error: unanswered_on_disconnect() });
      inbox_settle(item.id, 'refused: the page was reloaded or closed', true);
    }
    return waiting.map((i) => ({ method: i.method, origin: i.origin }));
  }

  private received(message: JSONRPCMessage): void {
    const m = message as { id?: unknown; method?: unknown; params?: unknown };
    if (typeof m.method !== 'string') return this.routing_.answered(m.id);
    if (m.id !== undefined) return;
    const entry = note_notification(m.method, m.params);
    const params = (m.params ?? {}) as Record<string, unknown>;
    this.routing_.notified(m.method, params);
    this.tasks_.notified(m.method, params);
    for (const l of [...this.listeners_]) l(entry);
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
      const hint =
        is_http_status(e, 401) && !target.profile
          ? 'This server wants authorization: create a profile with a bearer token or OAuth on the Profiles page and connect through it.'
          : '';
      if (generation === this.generation_) this.state.set({ status: 'failed', target, error: then_sentence(this.describe(e), hint) });
    }
  }

  /** Runs the SDK's OAuth flow against the MCP server itself (not the proxy). */
  private async authorize(code?: string): Promise<'AUTHORIZED' | 'REDIRECT'> {
    if (!this.oauth_) throw new Error('this profile does not use OAuth');
    return sign_in(this.oauth_, this.last_failure_, code);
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
    const {
      Client,
      CreateMessageRequestSchema,
      ElicitRequestSchema,
      ListRootsRequestSchema,
      LoggingMessageNotificationSchema,
      ResourceUpdatedNotificationSchema,
    } = await load_sdk();
    const inner = await this.make_transport_(target, {
      add_auth: (headers) => set_profile_headers(headers, target, this.oauth_?.tokens()?.access_token),
      failed: (failure) => (this.last_failure_ = failure),
      refused: (method) => {
        if (!this.told_post_only_) this.protocol.transport_event(`${method} is not sent: ${post_only_note}`);
        this.told_post_only_ = true;
      },
      asked_under: (server_request_id, under) => this.routing_.asked_under(server_request_id, under),
    });
    const transport = new TracingTransport(inner, this.protocol, { sending: (m) => this.routing_.on_sent(m), received: (m) => this.received(m) });
    const client = new Client({ name: 'vireon', version: '0.1.0' }, { capabilities: client_capabilities, taskStore: this.client_tasks_ });
    for (const schema of [CreateMessageRequestSchema, ElicitRequestSchema, ListRootsRequestSchema]) {
      client.setRequestHandler(schema, (r, extra) => this.routing_.serve(r.method, r.params, extra) as never);
    }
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
    this.routing_.clear();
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
    const take = this.recording_.take(method, params, options);
    const outgoing: Outgoing = { label: request_label(method, params), collector: take.collector, script: options.script, task_id: options.task_id };
    // What the server asked under this request and still waits in the inbox ends with it.
    const ended = (how: Extract<InboxEnd, { kind: 'call_ended' }>['how']) => {
      if (outgoing.id !== undefined) this.routing_.end_inbox({ kind: 'call_ended', under: outgoing.id, how });
    };
    // The person's own requests: a reload that cuts one off says so afterwards.
    const untrack = options.record !== false ? track_call(outgoing.label, method === 'tools/call' ? params.arguments : params) : undefined;
    const send = async () => {
      const client = this.client_;
      if (!client) throw new Error('Not connected: connect to an MCP server first.');
      return this.routing_.send(
        outgoing,
        async () =>
          (await client.request({ method, params } as never, sdk().ResultSchema, {
            onprogress: options.onprogress,
            signal: options.signal,
            timeout: options.timeout_ms ?? this.timeout_ms.get(),
            resetTimeoutOnProgress: true,
          })) as Record<string, unknown>,
      );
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
      take.keep(() => ({ result: plain_json(result) }));
      ended('answered');
      return result;
    } catch (e) {
      const answer = answer_of_error(e);
      ended(options.signal?.aborted ? 'cancelled' : is_mcp_error(e) && e.code === error_code.RequestTimeout ? 'timed_out' : answer ? 'answered' : 'failed');
      if (answer) {
        take.keep(() => answer);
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
  async complete(
    ref: { type: 'ref/prompt'; name: string } | { type: 'ref/resource'; uri: string },
    name: string,
    value: string,
    others: Record<string, string>,
  ): Promise<{ values: string[]; total?: number; hasMore?: boolean }> {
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

  /**
   * Calls a tool as a task: the server answers with a task at once, which is then followed with
   * tasks/get (at the server's poll interval) and tasks/result. When recording, the whole run is
   * one step: the call, its final answer and what the server asked meanwhile.
   */
  call_tool_as_task(name: string, args: unknown, options: TaskCallOptions = {}): Promise<TaskEnd> {
    return this.tasks_.call(name, args, options);
  }

  /** tasks/cancel; the task's new status is what the server answers. */
  cancel_task(task_id: string): Promise<void> {
    return this.tasks_.cancel(task_id);
  }

  forget_oauth_tokens(server_url: string): void {
    new BrowserOAuthProvider(server_url).invalidateCredentials('all');
  }
}
