import type { Transport, TransportSendOptions } from '@modelcontextprotocol/sdk/shared/transport.js';
import type { JSONRPCMessage, MessageExtraInfo } from '@modelcontextprotocol/sdk/types.js';
import type { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import type { ProtocolLog } from './protocol_log';

// Passes everything through to the HTTP transport and writes each message to the protocol log.
export class TracingTransport implements Transport {
  onclose?: () => void;
  onerror?: (error: Error) => void;
  onmessage?: <T extends JSONRPCMessage>(message: T, extra?: MessageExtraInfo) => void;

  constructor(
    private readonly inner_: StreamableHTTPClientTransport,
    private readonly log_: ProtocolLog,
  ) {}

  async start(): Promise<void> {
    this.inner_.onmessage = (message: JSONRPCMessage) => {
      this.log_.record('in', message);
      this.onmessage?.(message);
    };
    this.inner_.onclose = () => this.onclose?.();
    this.inner_.onerror = (error) => {
      this.log_.transport_event(error.message);
      this.onerror?.(error);
    };
    await this.inner_.start();
  }

  async send(message: JSONRPCMessage, options?: TransportSendOptions): Promise<void> {
    this.log_.record('out', message);
    await this.inner_.send(message, options);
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

  async terminate_session(): Promise<void> {
    await this.inner_.terminateSession();
  }
}
