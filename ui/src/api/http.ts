// Calls to the local server's JSON API, with the error text that the user sees:
// the `error` member of the answer when there is one, else the HTTP status.

export class ApiFailure extends Error {
  readonly status: number;
  constructor(status: number, message: string) {
    super(message);
    this.status = status;
  }
}

// Sign-in and tunnel calls show a bare "HTTP <status>"; the workspace calls add
// the server's plain-text rejection, which names what was wrong with the request.
export type ErrorStyle = 'status' | 'status_and_text';

async function failure_of(res: Response, style: ErrorStyle): Promise<ApiFailure> {
  const body = await res.text().catch(() => '');
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed === 'object' && parsed !== null && typeof (parsed as { error?: unknown }).error === 'string') {
      return new ApiFailure(res.status, (parsed as { error: string }).error);
    }
  } catch {
    // not JSON: fall through to the status
  }
  const plain = body.trim();
  if (style === 'status' || plain === '') return new ApiFailure(res.status, `HTTP ${res.status}`);
  return new ApiFailure(res.status, `HTTP ${res.status}: ${plain.slice(0, 400)}`);
}

export interface CallOptions {
  body?: unknown;
  style?: ErrorStyle;
  /** Answer null instead of failing on 404. */
  missing_is_null?: boolean;
}

export async function call_api<T>(method: string, path: string, options: CallOptions = {}): Promise<T> {
  const init: RequestInit = { method, headers: { accept: 'application/json' } };
  if (options.body !== undefined) {
    init.headers = { accept: 'application/json', 'content-type': 'application/json' };
    init.body = JSON.stringify(options.body);
  }
  let res: Response;
  try {
    res = await fetch(path, init);
  } catch (e) {
    throw new ApiFailure(0, `Vireon's local server cannot be reached (${(e as Error).message})`);
  }
  if (res.status === 404 && options.missing_is_null) return null as T;
  if (!res.ok) throw await failure_of(res, options.style ?? 'status_and_text');
  if (res.status === 204) return undefined as T;
  const text = await res.text();
  if (text === '') return undefined as T;
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new ApiFailure(res.status, `HTTP ${res.status}: the answer is not JSON`);
  }
}

export function error_message(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}
