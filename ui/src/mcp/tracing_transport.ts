import type { Transport, TransportSendOptions } from '@modelcontextprotocol/sdk/shared/transport.js';
import type { JSONRPCMessage, MessageExtraInfo } from '@modelcontextprotocol/sdk/types.js';
import type { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import type { ProtocolLog } from './protocol_log';

export interface TransportWatch {
  /** Called as a message goes out, before the transport has sent it. */
  sending?: (message: JSONRPCMessage) => void;
  /** Called for each message that comes in, before the client handles it. */
  received?: (message: JSONRPCMessage) => void;
}

// Passes everything through to the HTTP transport and writes each message to the protocol log.
export class TracingTransport implements Transport {
  onclose?: () => void;
  onerror?: (error: Error) => void;
  onmessage?: <T extends JSONRPCMessage>(message: T, extra?: MessageExtraInfo) => void;

  constructor(
    private readonly inner_: StreamableHTTPClientTransport,
    private readonly log_: ProtocolLog,
    private readonly watch_: TransportWatch = {},
  ) {}

  async start(): Promise<void> {
    this.inner_.onmessage = (message: JSONRPCMessage) => {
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

  async send(message: JSONRPCMessage, options?: TransportSendOptions): Promise<void> {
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
    this.inner_.setProtocolVersion(version);
  }

  get protocolVersion(): string | undefined {
    return this.inner_.protocolVersion;
  }
}
