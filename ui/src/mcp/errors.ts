import type { McpError } from '@modelcontextprotocol/sdk/types.js';
import type { StreamableHTTPError } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { error_code } from './codes';
import { loaded_sdk } from './sdk_loader';

export function is_mcp_error(e: unknown): e is McpError {
  const m = loaded_sdk();
  return m !== undefined && e instanceof m.McpError;
}

function is_http_error(e: unknown): e is StreamableHTTPError {
  const m = loaded_sdk();
  return m !== undefined && e instanceof m.StreamableHTTPError;
}

// What the last failed HTTP answer through the proxy held, so that an error
// can say what the proxy or the MCP server actually answered.
export interface HttpFailure {
  status: number;
  body: string;
  headers: Headers;
}

function text_of_body(body: string): string {
  const trimmed = body.trim();
  if (trimmed === '') return '';
  try {
    const parsed = JSON.parse(trimmed) as { error?: unknown };
    if (typeof parsed.error === 'string') return parsed.error;
    if (typeof parsed.error === 'object' && parsed.error !== null) {
      const e = parsed.error as { code?: unknown; message?: unknown };
      return `JSON-RPC error ${String(e.code)}: ${String(e.message)}`;
    }
  } catch {
    // plain text
  }
  // An HTML error page says what it means in its text.
  const plain = /^<(!doctype|html)/i.test(trimmed) ? trimmed.replace(/<(script|style|head)[\s\S]*?<\/\1>/gi, ' ').replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim() : trimmed;
  return plain.length > 400 ? plain.slice(0, 400) + '…' : plain;
}

/** A sentence that says what went wrong, from the most specific thing known. */
export function describe_error(e: unknown, failure?: HttpFailure): string {
  if (is_mcp_error(e)) {
    const message = e.message.replace(/^MCP error -?\d+: /, '');
    if (e.code === error_code.RequestTimeout) {
      const ms = (e.data as { timeout?: unknown } | undefined)?.timeout;
      return typeof ms === 'number' ? `The request timed out: no answer or progress within ${ms / 1000} s` : `The request timed out: ${message}`;
    }
    if (e.code === error_code.ConnectionClosed) return `The connection closed: ${message}`;
    return `JSON-RPC error ${e.code}: ${message}`;
  }
  if (is_http_error(e)) {
    if (e.code !== undefined && e.code > 0) {
      const detail = failure && failure.status === e.code ? text_of_body(failure.body) : '';
      return detail ? `HTTP ${e.code}: ${detail}` : `HTTP ${e.code}: ${e.message.replace(/^Streamable HTTP error: /, '')}`;
    }
    return e.message.replace(/^Streamable HTTP error: /, '');
  }
  if (e instanceof TypeError && /fetch|network/i.test(e.message)) {
    return `Vireon's local server cannot be reached (${e.message})`;
  }
  if (e instanceof Error) return e.message || e.name;
  return String(e);
}

export function is_http_status(e: unknown, status: number): boolean {
  return is_http_error(e) && e.code === status;
}
