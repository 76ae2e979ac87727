import type { Transport, TransportSendOptions } from '@modelcontextprotocol/sdk/shared/transport.js';
import type { JSONRPCMessage, MessageExtraInfo } from '@modelcontextprotocol/sdk/types.js';
import type { ProtocolLog } from './protocol_log';
import type { SessionTransport } from './types';

export interface TransportWatch {
  /** Called as a message goes out, before the transport has sent it. */
  sending?: (message: JSONRPCMessage) => void;
  /** Called for each message that comes in, before the client handles it. */
  received?: (message: JSONRPCMessage) => void;
}

const kept_cancelled = 200;

// Passes everything through to the connection's transport and writes each message to the protocol log.
// An answer to a request that the server has cancelled is not sent (the SDK sends one when the
// cancelled request's id is 0, which its own cancel handling skips).
export class TracingTransport implements Transport {
  onclose?: () => void;
  onerror?: (error: Error) => void;
  onmessage?: <T extends JSONRPCMessage>(message: T, extra?: MessageExtraInfo) => void;

  private protocol_version_?: string;

  constructor(
    private readonly inner_: SessionTransport,
    private readonly log_: ProtocolLog,
    private readonly watch_: TransportWatch = {},
  ) {}

  async start(): Promise<void> {
    this.inner_.onmessage = (message: JSONRPCMessage) => {
      this.note_cancel(message);
      this.log_.record('in', message);
      this.watch_.received?.(message);
      this.onmessage?.(message);
    };
    this.inner_.onclose = () => this.onclose?.();
    this.inner_.onerror = (error) => {
      this.log_.transport_event(error.message);
      this.onerror?.(error);
    };
    await this.inner_.start();
  }

  private readonly answers_in_flight_ = new Set<Promise<void>>();
  // The ids of the server's requests that it cancelled, oldest first.
  private readonly cancelled_ = new Set<string>();

  private note_cancel(message: JSONRPCMessage): void {
    const m = message as { method?: unknown; id?: unknown; params?: { requestId?: unknown } };
    if (m.method === 'notifications/cancelled' && m.params?.requestId !== undefined) {
      this.cancelled_.add(String(m.params.requestId));
      if (this.cancelled_.size > kept_cancelled) this.cancelled_.delete(this.cancelled_.values().next().value as string);
    } else if (typeof m.method === 'string' && m.id !== undefined) {
      // A new request with that id is not the cancelled one.
      this.cancelled_.delete(String(m.id));
    }
  }

  /** Whether the server has cancelled its request of this id (and no new request took the id). */
  cancelled(id: string | number): boolean {
    return this.cancelled_.has(String(id));
  }

  async send(message: JSONRPCMessage, options?: TransportSendOptions): Promise<void> {
    const answer = message as { method?: unknown; id?: unknown };
    if (answer.method === undefined && answer.id !== undefined && this.cancelled_.delete(String(answer.id))) {
      this.log_.transport_event(`The answer to the server's request #${String(answer.id)} is not sent: the server cancelled that request.`);
      return;
    }
    this.log_.record('out', message);
    this.watch_.sending?.(message);
    const sent = this.inner_.send(message, options);
    // Our answers to the server's requests are awaited by flush_answers before closing.
    if (!('method' in message)) {
      const kept = sent.catch(() => undefined);
      this.answers_in_flight_.add(kept);
      void kept.finally(() => this.answers_in_flight_.delete(kept));
    }
    await sent;
  }

  /** Sends an answer while the page unloads: in a way that outlives the page where the transport has one. */
  send_as_page_goes(message: JSONRPCMessage): void {
    this.log_.record('out', message);
    if (this.inner_.send_as_page_goes) this.inner_.send_as_page_goes(message);
    else void this.inner_.send(message).catch(() => undefined);
  }

  /** Waits (up to `ms`) until every answer to a server request that was sent has been posted. */
  async flush_answers(ms: number): Promise<void> {
    await Promise.race([Promise.allSettled([...this.answers_in_flight_]), new Promise((r) => setTimeout(r, ms))]);
  }

  async close(): Promise<void> {
    await this.inner_.close();
  }

  get sessionId(): string | undefined {
    return this.inner_.sessionId;
  }

  setProtocolVersion(version: string): void {
    this.protocol_version_ = version;
    this.inner_.setProtocolVersion?.(version);
  }

  /** The protocol version agreed at initialize. */
  get protocolVersion(): string | undefined {
    return this.protocol_version_;
  }
}
