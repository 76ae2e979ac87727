// What a recording keeps: while it is on, each request of the person's becomes a step of a test,
// with its answer and what the server asked meanwhile (with the answers given). The switch and
// the steps outlive a reload of the page (session storage, this tab only).
import { kept_store, session_storage, type Store } from '../lib/store';
import type { TaskEnd } from '../logic/task_runner';
import type { Answer, ServerRequest, TestStep } from '../logic/test_doc';
import { error_code } from './codes';
import { is_mcp_error } from './errors';

/** A copy of `value` as JSON has it: what a test document can hold. */
export function plain_json<T>(value: T): T {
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

function read_steps(raw: unknown): TestStep[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter(
    (s): s is TestStep => typeof s === 'object' && s !== null && typeof (s as TestStep).method === 'string' && typeof (s as TestStep).expected === 'object',
  );
}

/** One request as the recording sees it. */
export interface Take {
  /** Collects the server's requests under it and the answers given, when they are kept. */
  readonly collector?: ServerRequest[];
  /** Keeps the request as a step with the answer that `expected` makes, if it is recorded and there is one. */
  keep(expected: () => Answer | undefined): void;
}

export class Recording {
  readonly on: Store<boolean>;
  readonly steps: Store<TestStep[]>;

  constructor(storage: Storage | undefined = session_storage) {
    this.on = kept_store<boolean>(storage, 'vireon.recording', false, (v) => v === true);
    this.steps = kept_store<TestStep[]>(storage, 'vireon.recorded', [], read_steps);
  }

  /**
   * Starts the take of one request, recorded while the recording is on unless `record` is false
   * (a request that is not the person's own: a replay, a background refresh). `collector` is one
   * that the caller keeps (a task run collects across its polls).
   */
  take(method: string, params: Record<string, unknown>, options: { record?: boolean; collector?: ServerRequest[] } = {}): Take {
    const record = options.record !== false && this.on.get();
    const collector = options.collector ?? (record ? [] : undefined);
    // As they were sent: the caller's object may change later.
    const recorded_params = record ? plain_json(params) : undefined;
    return {
      collector,
      keep: (expected) => {
        const answer = record ? expected() : undefined;
        if (!answer) return;
        const step: TestStep = { method, params: recorded_params ?? plain_json(params), expected: answer };
        if (collector && collector.length > 0) step.serverRequests = collector;
        this.steps.update((s) => [...s, step]);
      },
    };
  }
}
