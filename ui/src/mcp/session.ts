import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { auth, extractWWWAuthenticateParams } from '@modelcontextprotocol/sdk/client/auth.js';
import {
  ErrorCode,
  LoggingMessageNotificationSchema,
  McpError,
  ResourceUpdatedNotificationSchema,
  ResultSchema,
  type Progress,
  type ServerCapabilities,
} from '@modelcontextprotocol/sdk/types.js';
import type { Profile } from '../api/workspace';
import { Store } from '../lib/store';
import type { Answer, TestStep } from '../logic/test_doc';
import { describe_error, is_http_status, type HttpFailure } from './errors';
import { BrowserOAuthProvider } from './oauth_provider';
import { ProtocolLog } from './protocol_log';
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
  | { status: 'failed'; target: Target; error: string };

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

export type RecordedStep = TestStep;

export interface RequestOptions {
  onprogress?: (p: Progress) => void;
  signal?: AbortSignal;
  timeout_ms?: number;
  /** False for requests that are not the user's own (replays, background refreshes). */
  record?: boolean;
}

export const default_timeout_ms = 60_000;

export function proxy_endpoint(server_url: string): URL {
  return new URL('/api/mcp-proxy?url=' + encodeURIComponent(server_url), location.origin);
}

function plain_json<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

/** The server's JSON-RPC error as an answer; a time-out or closed connection is not one. */
export function answer_of_error(e: unknown): Answer | undefined {
  if (e instanceof McpError && e.code !== ErrorCode.RequestTimeout && e.code !== ErrorCode.ConnectionClosed) {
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
  readonly recording = new Store<boolean>(false);
  readonly recorded = new Store<RecordedStep[]>([]);
  readonly timeout_ms = new Store<number>(default_timeout_ms);

  private client_?: Client;
  private transport_?: TracingTransport;
  private oauth_?: BrowserOAuthProvider;
  private last_failure_?: HttpFailure;
  private generation_ = 0;

  /** Builds the fetch that the SDK uses: the profile's headers and tokens go on every request. */
  private make_fetch(target: Target): typeof fetch {
    return async (input, init) => {
      const headers = new Headers(init?.headers);
      const a = target.profile?.auth;
      if (a?.method === 'custom') for (const [k, v] of Object.entries(a.headers)) headers.set(k, v);
      if (a?.method === 'bearer' && a.token !== '') headers.set('authorization', `Bearer ${a.token}`);
      if (a?.method === 'oauth' && this.oauth_) {
        const tokens = this.oauth_.tokens();
        if (tokens) headers.set('authorization', `Bearer ${tokens.access_token}`);
      }
      const res = await fetch(input, { ...init, headers });
      const method = (init?.method ?? 'GET').toUpperCase();
      if (!res.ok && method === 'POST') {
        const body = await res.clone().text().catch(() => '');
        this.last_failure_ = { status: res.status, body, headers: res.headers };
      }
      return res;
    };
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
      if (generation === this.generation_) this.state.set({ status: 'failed', target, error: this.describe(e) });
    }
  }

  /** Runs the SDK's OAuth flow against the MCP server itself (not the proxy). */
  private async authorize(code?: string): Promise<'AUTHORIZED' | 'REDIRECT'> {
    if (!this.oauth_) throw new Error('this profile does not use OAuth');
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
    const http = new StreamableHTTPClientTransport(proxy_endpoint(target.server_url), { fetch: this.make_fetch(target) });
    const transport = new TracingTransport(http, this.protocol);
    const client = new Client({ name: 'vireon', version: '0.1.0' }, { capabilities: {} });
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
  }

  async disconnect(): Promise<void> {
    this.generation_++;
    const transport = this.transport_;
    if (transport?.sessionId) await transport.terminate_session().catch(() => undefined);
    await this.drop();
    this.state.set({ status: 'disconnected' });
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
    const send = async () => {
      const client = this.client_;
      if (!client) throw new Error('Not connected: connect to an MCP server first.');
      return (await client.request({ method, params } as never, ResultSchema, {
        onprogress: options.onprogress,
        signal: options.signal,
        timeout: options.timeout_ms ?? this.timeout_ms.get(),
        resetTimeoutOnProgress: true,
      })) as Record<string, unknown>;
    };
    const recorded_params = plain_json(params);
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
      if (record) this.recorded.update((s) => [...s, { method, params: recorded_params, expected: { result: plain_json(result) } }]);
      return result;
    } catch (e) {
      const answer = answer_of_error(e);
      if (answer) {
        if (record) this.recorded.update((s) => [...s, { method, params: recorded_params, expected: answer }]);
        throw e;
      }
      const text = this.describe(e);
      // A server that answers 404 to a session id has forgotten the session (it restarted, say).
      const s = this.state.get();
      if (is_http_status(e, 404) && this.transport_?.sessionId && s.status === 'connected') {
        await this.drop();
        this.state.set({ status: 'failed', target: s.target, error: `The server no longer knows this session (${text}); connect again.` });
      }
      throw new Error(text, { cause: e });
    }
  }

  forget_oauth_tokens(server_url: string): void {
    new BrowserOAuthProvider(server_url).invalidateCredentials('all');
  }
}

export const session = new McpSession();
