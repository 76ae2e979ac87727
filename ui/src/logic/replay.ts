import { compare_answers } from './compare';
import { answer_volatile, ServerRequestScript } from './server_requests';
import type { Answer, RunResultDoc, StepOutcome, TestDoc } from './test_doc';

/**
 * Sends one request; answers the server's result or JSON-RPC error, or throws for anything else.
 * Requests the server sends meanwhile are answered by `script`.
 */
export type SendStep = (method: string, params: Record<string, unknown>, script: ServerRequestScript) => Promise<Answer>;

export interface RunContext {
  test_id: string;
  run_type: 'single' | 'all';
  run_group_id: string | null;
  filter: { name: string } | null;
  profile_name: string | null;
  env: RunResultDoc['env'];
  now?: () => number;
  new_id?: () => string;
}

function random_hex(bytes: number): string {
  const b = new Uint8Array(bytes);
  crypto.getRandomValues(b);
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

/** A run id that is its own safe slug. */
export function new_run_id(now = Date.now()): string {
  return `run-${now}-${random_hex(4)}`;
}

/** Replays every step in order and compares each answer with the recorded one. */
export async function replay_test(doc: TestDoc, send: SendStep, ctx: RunContext): Promise<RunResultDoc> {
  const now = ctx.now ?? Date.now;
  const started = now();
  const steps: StepOutcome[] = [];
  for (const [index, step] of doc.steps.entries()) {
    const volatile = [...doc.volatile, ...(step.volatile ?? [])];
    const t0 = now();
    let actual: Answer | null = null;
    let error: string | null = null;
    const script = new ServerRequestScript(step.serverRequests ?? [], volatile);
    try {
      actual = await send(step.method, step.params, script);
    } catch (e) {
      error = e instanceof Error ? e.message : String(e);
    }
    // What the server handed out anew during the step is compared as the recorded value.
    const diff = actual === null ? [] : compare_answers(step.expected, script.as_recorded(actual), [...answer_volatile, ...volatile]);
    const asked = script.outcomes();
    const handed_out = script.handed_out();
    const outcome: StepOutcome = {
      index,
      method: step.method,
      params: step.params,
      expected: step.expected,
      actual,
      error,
      volatile,
      passed: error === null && diff.length === 0 && asked.every((a) => a.status === 'matched'),
      diff,
      durationMs: now() - t0,
    };
    if (asked.length > 0) outcome.serverRequests = asked;
    if (handed_out.length > 0) outcome.handedOut = handed_out;
    steps.push(outcome);
  }
  const finished = now();
  const passed = steps.filter((s) => s.passed).length;
  return {
    id: ctx.new_id ? ctx.new_id() : new_run_id(started),
    testId: ctx.test_id,
    testName: doc.name,
    startedAt: started,
    finishedAt: finished,
    durationMs: finished - started,
    status: passed === steps.length ? 'passed' : 'failed',
    runType: ctx.run_type,
    summary: { passed, failed: steps.length - passed, total: steps.length },
    runGroupId: ctx.run_group_id,
    profileName: ctx.profile_name,
    env: ctx.env,
    filter: ctx.filter,
    steps,
  };
}
