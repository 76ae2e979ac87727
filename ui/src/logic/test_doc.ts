import type { Diff } from './compare';
import type { HandedOut } from './handed_out';

/** The answer to one request as a test keeps it: the result, or the JSON-RPC error. */
export type Answer = { result: unknown } | { error: { code: number; message: string; data?: unknown } };

/** A request the server sent while answering a step, and the client's answer to it. */
export interface ServerRequest {
  method: string;
  params: Record<string, unknown>;
  answer: Answer;
}

export interface TestStep {
  method: string;
  params: Record<string, unknown>;
  expected: Answer;
  /** Fields of this step's answer left out of the comparison. */
  volatile?: string[];
  /** What the server asked of the client during this step, in order, with the answers that replay gives. */
  serverRequests?: ServerRequest[];
}

export type ServerRequestStatus = 'matched' | 'changed' | 'missing' | 'unexpected';

/** How one server request of a replayed step compared with the recorded one. */
export interface ServerRequestOutcome {
  method: string;
  status: ServerRequestStatus;
  /** The recorded request's params; none for an unexpected request. */
  expected?: Record<string, unknown>;
  /** What the server sent this time; none for a request that never came. */
  actual?: Record<string, unknown>;
  diff: Diff[];
  /** What the replay answered (the recorded answer, or the error for an unexpected request). */
  answer?: Answer;
}

/** A saved test as the tests store keeps it. */
export interface TestDoc {
  name: string;
  description: string;
  createdAt: string;
  serverUrl?: string;
  /** Fields left out of the comparison of every step. */
  volatile: string[];
  steps: TestStep[];
}

export interface StepOutcome {
  index: number;
  method: string;
  params: Record<string, unknown>;
  expected: Answer;
  actual: Answer | null;
  error: string | null;
  volatile: string[];
  passed: boolean;
  diff: Diff[];
  durationMs: number;
  serverRequests?: ServerRequestOutcome[];
  /** Values the server handed out anew (elicitation ids, URL tokens), compared as the recorded ones. */
  handedOut?: HandedOut[];
}

export type RunStatus = 'passed' | 'failed';

/** A run result as the run-results store keeps it. */
export interface RunResultDoc {
  id: string;
  testId: string;
  testName: string;
  startedAt: number;
  finishedAt: number;
  durationMs: number;
  status: RunStatus;
  runType: 'single' | 'all';
  summary: { passed: number; failed: number; total: number };
  runGroupId: string | null;
  profileName: string | null;
  env: { serverUrl: string; serverName: string; serverVersion: string; protocolVersion: string } | null;
  filter: { name: string } | null;
  steps: StepOutcome[];
}

function is_obj(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function is_answer(v: unknown): v is Answer {
  return is_obj(v) && (Object.hasOwn(v, 'result') || (is_obj(v.error) && typeof v.error.code === 'number'));
}

/** The server requests of a stored step; entries without a method or an answer are left out. */
export function read_server_requests(v: unknown): ServerRequest[] {
  const out: ServerRequest[] = [];
  for (const r of Array.isArray(v) ? v : []) {
    if (!is_obj(r) || typeof r.method !== 'string' || !is_answer(r.answer)) continue;
    out.push({ method: r.method, params: is_obj(r.params) ? r.params : {}, answer: r.answer });
  }
  return out;
}

function strings(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

/** Reads a stored test, whatever was stored; what is unusable is left out. */
export function read_test_doc(raw: unknown, fallback_name: string): TestDoc {
  const o = is_obj(raw) ? raw : {};
  const steps: TestStep[] = [];
  for (const s of Array.isArray(o.steps) ? o.steps : []) {
    if (!is_obj(s) || typeof s.method !== 'string' || !is_answer(s.expected)) continue;
    const step: TestStep = { method: s.method, params: is_obj(s.params) ? s.params : {}, expected: s.expected };
    const v = strings(s.volatile);
    if (v.length > 0) step.volatile = v;
    const asked = read_server_requests(s.serverRequests);
    if (asked.length > 0) step.serverRequests = asked;
    steps.push(step);
  }
  const doc: TestDoc = {
    name: typeof o.name === 'string' ? o.name : fallback_name,
    description: typeof o.description === 'string' ? o.description : '',
    createdAt: typeof o.createdAt === 'string' ? o.createdAt : '',
    volatile: strings(o.volatile),
    steps,
  };
  if (typeof o.serverUrl === 'string') doc.serverUrl = o.serverUrl;
  return doc;
}

/** Splits a comma- or line-separated list of volatile fields. */
export function parse_field_list(text: string): string[] {
  return text
    .split(/[\n,]/)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}
