// Replays what the server asked of the client during one step of a saved test:
// each request the server sends now gets the answer recorded for the request
// of the same method in the same place, so a tool that samples or elicits runs
// unattended; what the server asks differently shows up as a difference.
import { in_live_order } from './answer_order';
import { compare_answers } from './compare';
import { as_recorded, url_elicitation_diff, type HandedOut } from './handed_out';
import type { Answer, ServerRequest, ServerRequestOutcome } from './test_doc';

/** The error a replay sends for a server request that it has no recorded answer for. */
export function unrecorded(method: string): Answer {
  return { error: { code: -32603, message: `The saved test being replayed recorded no answer for this ${method} request.` } };
}

/**
 * Left out of every comparison: an elicitationId is new with every request by design. Of server
 * requests also `_meta`, which carries ids (progress tokens, related tasks) that change every run.
 */
export const answer_volatile = ['elicitationId'];
export const server_request_volatile = ['/_meta', ...answer_volatile];

export class ServerRequestScript {
  private readonly used_: boolean[];
  private readonly outcomes_: { at: number; outcome: ServerRequestOutcome }[] = [];
  private readonly volatile_: string[];
  private readonly handed_out_: HandedOut[] = [];

  /**
   * @param recorded the step's recorded requests, in the order they came
   * @param volatile fields left out of the comparison of params (a member name anywhere, or a /pointer)
   * @param refuse the answer to a request nothing was recorded for
   */
  constructor(
    private readonly recorded_: ServerRequest[],
    volatile: string[],
    private readonly refuse_: (method: string) => Answer = unrecorded,
  ) {
    this.used_ = recorded_.map(() => false);
    this.volatile_ = [...server_request_volatile, ...volatile];
  }

  /** The answer for a request the server sends now: the next recorded one of its method, else a refusal. */
  answer(method: string, params: Record<string, unknown>): Answer {
    const index = this.recorded_.findIndex((r, i) => !this.used_[i] && r.method === method);
    if (index < 0) {
      const answer = this.refuse_(method);
      this.outcomes_.push({ at: this.recorded_.length + this.outcomes_.length, outcome: { method, status: 'unexpected', actual: params, diff: [], answer } });
      return answer;
    }
    this.used_[index] = true;
    const r = this.recorded_[index];
    const url = url_elicitation_diff(r.params, params, compare_answers(r.params, params, this.volatile_));
    this.handed_out_.push(...url.handed_out);
    const diff = url.diff;
    // The recorded answer goes out as a live one would: with its members in the page's own order.
    const answer = in_live_order(method, params, r.answer);
    this.outcomes_.push({
      at: index,
      outcome: { method, status: diff.length === 0 ? 'matched' : 'changed', expected: r.params, actual: params, diff, answer },
    });
    return answer;
  }

  /** The values the server handed out anew during the step (elicitation ids, URL tokens). */
  handed_out(): HandedOut[] {
    return [...this.handed_out_];
  }

  /** The step's answer with those values read as the recorded ones, for comparing it. */
  as_recorded<T>(answer: T): T {
    return as_recorded(answer, this.handed_out_);
  }

  /** Every recorded request in recorded order (with those that never came), then the unexpected ones. */
  outcomes(): ServerRequestOutcome[] {
    const missing = this.recorded_.flatMap((r, i) =>
      this.used_[i] ? [] : [{ at: i, outcome: { method: r.method, status: 'missing' as const, expected: r.params, diff: [] } }],
    );
    return [...this.outcomes_, ...missing].sort((a, b) => a.at - b.at).map((o) => o.outcome);
  }
}
