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

/** One code and one message: prefixes that the SDK and servers put before a message (often twice) go. */
export function rpc_error_text(code: number | string, message: string): string {
  const prefix = /^\s*(?:MCP error|JSON-RPC error)\s+-?\d+:\s*/;
  let m = message;
  while (prefix.test(m)) m = m.replace(prefix, '');
  return `JSON-RPC error ${String(code)}: ${m.trim()}`;
}

/** The error_description of an OAuth error: in a JSON body, or in the WWW-Authenticate header. */
function oauth_description(failure: HttpFailure): string | undefined {
  try {
    const parsed = JSON.parse(failure.body) as { error?: unknown; error_description?: unknown };
    if (typeof parsed.error_description === 'string' && parsed.error_description !== '') return parsed.error_description;
  } catch {
    // not JSON
  }
  const header = failure.headers.get('www-authenticate') ?? '';
  const m = header.match(/error_description="((?:[^"\\]|\\.)*)"/);
  return m ? m[1].replace(/\\(.)/g, '$1') : undefined;
}

export function text_of_body(body: string): string {
  const trimmed = body.trim();
  if (trimmed === '') return '';
  try {
    const parsed = JSON.parse(trimmed) as { error?: unknown };
    if (typeof parsed.error === 'string') return parsed.error;
    if (typeof parsed.error === 'object' && parsed.error !== null) {
      const e = parsed.error as { code?: unknown; message?: unknown };
      return rpc_error_text(String(e.code), String(e.message));
    }
  } catch {
    // plain text
  }
  // An HTML error page says what it means in its text.
  const plain = /^<(!doctype|html)/i.test(trimmed)
    ? trimmed
        .replace(/<(script|style|head)[\s\S]*?<\/\1>/gi, ' ')
        .replace(/<[^>]*>/g, ' ')
        .replace(/\s+/g, ' ')
        .trim()
    : trimmed;
  return plain.length > 400 ? plain.slice(0, 400) + '…' : plain;
}

/** `text` followed by the sentence `next`: a full stop goes between them unless `text` ends a sentence already. */
export function then_sentence(text: string, next: string): string {
  const t = text.trimEnd();
  if (next.trim() === '') return t;
  if (t === '') return next.trim();
  return /[.!?…]["'’”)\]]*$/.test(t) ? `${t} ${next.trim()}` : `${t}. ${next.trim()}`;
}

/** Why a request was cut short by a time-out or a cancel (both come as RequestTimeout from the SDK). */
function timeout_or_cancel(message: string, data: unknown): string {
  const ms = (data as { timeout?: unknown } | undefined)?.timeout;
  if (typeof ms === 'number') {
    return `The request timed out: no answer or progress within ${ms / 1000} s (the request time-out of the Connect screen; each progress notification starts it again)`;
  }
  if (/total timeout/i.test(message)) return `The request timed out: ${message}`;
  // A cancel: the SDK puts the abort reason, as text, in the message.
  const reason = message.replace(/^Error: /, '');
  return /^cancel/i.test(reason) ? reason : `The request was cancelled: ${reason}`;
}

/** A sentence that says what went wrong, from the most specific thing known. */
export function describe_error(e: unknown, failure?: HttpFailure): string {
  if (is_mcp_error(e)) {
    const message = e.message.replace(/^MCP error -?\d+: /, '');
    if (e.code === error_code.RequestTimeout) return timeout_or_cancel(message, e.data);
    if (e.code === error_code.ConnectionClosed) return `The connection closed: ${message}`;
    return rpc_error_text(e.code, message);
  }
  if (is_http_error(e)) {
    if (e.code !== undefined && e.code > 0) {
      const mine = failure && failure.status === e.code ? failure : undefined;
      const description = mine && e.code === 401 ? oauth_description(mine) : undefined;
      if (description) return `HTTP 401: ${description}`;
      const detail = mine ? text_of_body(mine.body) : '';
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

/**
 * Whether a failed answer says that the server no longer knows our session: a 404 to a request
 * that carried a session id, or a 400 whose error names the session or its id (a restarted
 * server that keeps sessions in memory answers so).
 */
export function is_lost_session(e: unknown, failure: HttpFailure | undefined): boolean {
  if (is_http_status(e, 404)) return true;
  if (!is_http_status(e, 400) || !failure || failure.status !== 400) return false;
  return /session/i.test(text_of_body(failure.body));
}

export function is_http_status(e: unknown, status: number): boolean {
  return is_http_error(e) && e.code === status;
}
