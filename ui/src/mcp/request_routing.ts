// Who answers what a server asks. Each request of ours is noted as it goes out, with what answers
// the server's requests under it (a replayed test's script) and what collects them (a recording);
// the transport says which of our requests each server request came under (over HTTP: the answer
// stream it arrived on). A server request is answered by that request's script, from the roots
// list, or by the person through the inbox; what waits in the inbox ends when the server cancels
// it, or when the call or the task it belongs to ends.
import type { RequestHandlerExtra } from '@modelcontextprotocol/sdk/shared/protocol.js';
import type { ClientNotification, ClientRequest, JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';
import { elicitation_completed, inbox, inbox_add, inbox_settle } from '../lib/inbox';
import { ended_items, type InboxEnd } from '../lib/inbox_ends';
import { roots, roots_asked } from '../lib/roots';
import type { ServerRequestScript } from '../logic/server_requests';
import type { Answer, ServerRequest } from '../logic/test_doc';
import { roots_result, unanswered_because, unservable } from './answers';
import { describe_error } from './errors';
import { plain_json } from './recording';

export type Extra = RequestHandlerExtra<ClientRequest, ClientNotification>;

/** A request of ours on its way: what it was, and who answers what the server asks under it. */
export interface Outgoing {
  label: string;
  collector?: ServerRequest[];
  script?: ServerRequestScript;
  /** Its JSON-RPC id, once sent. */
  id?: string;
  /** The server's task it follows. */
  task_id?: string;
}

/** The methods a server may send that this client answers through the person. */
export const served_by_person = new Set(['sampling/createMessage', 'elicitation/create']);

/** "tools/call echo": a request named by its method and what it is about. */
export function request_label(method: string, params: Record<string, unknown> | undefined): string {
  const p = params ?? {};
  const what = typeof p.name === 'string' ? p.name : typeof p.uri === 'string' ? p.uri : typeof p.taskId === 'string' ? p.taskId : '';
  return what ? `${method} ${what}` : method;
}

/** The server's task that a request of the server's belongs to, by its related-task metadata. */
function related_task_of(params: Record<string, unknown>): string | null {
  const related = (params._meta as Record<string, unknown> | undefined)?.['io.modelcontextprotocol/related-task'] as { taskId?: unknown } | undefined;
  return typeof related?.taskId === 'string' ? related.taskId : null;
}

/** Thrown by a request handler to send this exact JSON-RPC error (McpError would prefix its message). */
export class AnswerError extends Error {
  constructor(
    readonly code: number,
    message: string,
    readonly data?: unknown,
  ) {
    super(message);
  }
}

export interface RoutingHooks {
  /** Whether the server has cancelled its request of this id (the transport saw its notification). */
  cancelled(server_request_id: string | number): boolean;
  /** Tells of a failure that no request of the person's shows (to the protocol log). */
  note(text: string): void;
}

export class RequestRouting {
  // Our requests in flight by JSON-RPC id, and for each server request the id of ours it came under.
  private readonly outgoing_ = new Map<string, Outgoing>();
  private readonly asked_under_ = new Map<string, string>();
  private sending_?: Outgoing;

  constructor(private readonly hooks_: RoutingHooks) {}

  /** Runs `send`, which sends the request that `outgoing` describes: the SDK sends it before its request() returns. */
  async send<T>(outgoing: Outgoing, send: () => Promise<T>): Promise<T> {
    this.sending_ = outgoing;
    try {
      return await send();
    } finally {
      this.sending_ = undefined;
    }
  }

  /** A message goes out: the request being sent takes its id. */
  on_sent(message: JSONRPCMessage): void {
    const m = message as { id?: unknown; method?: unknown };
    if (this.sending_ && typeof m.method === 'string' && m.id !== undefined) {
      this.sending_.id = String(m.id);
      this.outgoing_.set(String(m.id), this.sending_);
      this.sending_ = undefined;
    }
  }

  /** An answer to a request of ours came: it is no longer on its way. */
  answered(id: unknown): void {
    if (id !== undefined) this.outgoing_.delete(String(id));
  }

  /** A notification came: a finished URL elicitation is marked, and what the server cancelled leaves the inbox. */
  notified(method: string, params: Record<string, unknown>): void {
    if (method === 'notifications/elicitation/complete' && typeof params.elicitationId === 'string') elicitation_completed(params.elicitationId);
    // Whatever its id (the SDK skips id 0), a request the server cancelled leaves the inbox.
    if (method === 'notifications/cancelled' && (typeof params.requestId === 'string' || typeof params.requestId === 'number')) {
      this.end_inbox({ kind: 'server_cancelled', request_id: params.requestId, reason: typeof params.reason === 'string' ? params.reason : undefined });
    }
  }

  /** The server asked its request `server_request_id` while answering our request `under`. */
  asked_under(server_request_id: string, under: string): void {
    this.asked_under_.set(server_request_id, under);
  }

  /** Ends the inbox items that `end` leaves without a use. */
  end_inbox(end: InboxEnd): void {
    for (const { item, outcome } of ended_items(inbox.get(), end)) item.end(outcome);
  }

  /** Forgets every request of ours (the connection went). */
  clear(): void {
    this.outgoing_.clear();
    this.asked_under_.clear();
  }

  /** Answers one server request; a JSON-RPC error answer is thrown as such. */
  async serve(method: string, raw_params: unknown, extra: Extra): Promise<Record<string, unknown>> {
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
        .catch((e: unknown) => this.hooks_.note(`The answer to task ${created.taskId} could not be stored: ${describe_error(e)}`));
      return { task: created };
    }
    const answer = await this.obtain(method, params, origin, extra, null);
    record(answer);
    if ('error' in answer) throw new AnswerError(answer.error.code, answer.error.message, answer.error.data);
    return answer.result as Record<string, unknown>;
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
      if (this.hooks_.cancelled(extra.requestId)) item.end('cancelled by the server');
    });
  }
}
