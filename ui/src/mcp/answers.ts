// What the client sends back when a server asks something of it: sampling
// replies, elicitation answers, the roots list, and the errors for what it
// cannot or will not serve. Every builder checks its answer against the
// protocol's own schema, so that a person's typo is shown to the person
// instead of reaching the server as a malformed result.
import { error_code } from './codes';
import { sdk } from './sdk_loader';
import type { RootEntry } from '../lib/roots';
import { value_to_json, type Field, type FieldError, type FormValue } from '../logic/schema_form';

export type Built = { ok: true; result: Record<string, unknown> } | { ok: false; errors: string[] };
export type ErrorAnswer = { code: number; message: string; data?: unknown };

/** The code the protocol names for a person who turns a sampling request down. */
export const user_rejected_code = -1;

function issues_of(error: { issues: { path: PropertyKey[]; message: string }[] }): string[] {
  return error.issues.map((i) => (i.path.length > 0 ? `${i.path.map(String).join('.')}: ${i.message}` : i.message));
}

export interface SamplingDraft {
  role: 'assistant' | 'user';
  text: string;
  model: string;
  /** Empty: left out of the reply. */
  stop_reason: string;
}

/** A text reply to sampling/createMessage, as the person wrote it. */
export function sampling_reply(draft: SamplingDraft): Built {
  const errors: string[] = [];
  if (draft.model.trim() === '') errors.push('Name the model that the reply claims to come from.');
  if (errors.length > 0) return { ok: false, errors };
  const result: Record<string, unknown> = { role: draft.role, content: { type: 'text', text: draft.text }, model: draft.model.trim() };
  if (draft.stop_reason.trim() !== '') result.stopReason = draft.stop_reason.trim();
  return { ok: true, result };
}

/** A sampling reply written as JSON; with tools in the request its content may be a list (tool_use and all). */
export function sampling_reply_from_json(text: string, with_tools: boolean): Built {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (e) {
    return { ok: false, errors: [`The reply is not valid JSON: ${(e as Error).message}`] };
  }
  const { CreateMessageResultSchema, CreateMessageResultWithToolsSchema } = sdk();
  const parsed = (with_tools ? CreateMessageResultWithToolsSchema : CreateMessageResultSchema).safeParse(value);
  if (!parsed.success) return { ok: false, errors: issues_of(parsed.error) };
  return { ok: true, result: value as Record<string, unknown> };
}

export function sampling_rejection(reason = ''): ErrorAnswer {
  const r = reason.trim();
  return { code: user_rejected_code, message: r === '' ? 'User rejected sampling request' : `User rejected sampling request: ${r}` };
}

/** Accepting a form elicitation: the form's content, checked by the form and by the protocol's content rules. */
export function elicitation_accept(field: Field, value: FormValue): Built {
  const r = value_to_json(field, value);
  if (!r.ok) return { ok: false, errors: r.errors.map((e: FieldError) => e.message) };
  const result = { action: 'accept', content: r.value ?? {} };
  const parsed = sdk().ElicitResultSchema.safeParse(result);
  if (!parsed.success) return { ok: false, errors: issues_of(parsed.error) };
  return { ok: true, result };
}

export type ElicitationAction = 'accept' | 'decline' | 'cancel';

/** An answer without content: decline, cancel, or accepting a URL elicitation (the person agreed to open it). */
export function elicitation_answer(action: ElicitationAction): Record<string, unknown> {
  return { action };
}

/** What is wrong with each root, by its position; an empty list when all can be sent. */
export function root_problems(roots: RootEntry[]): { index: number; message: string }[] {
  const out: { index: number; message: string }[] = [];
  const seen = new Set<string>();
  roots.forEach((r, index) => {
    const uri = r.uri.trim();
    if (!uri.startsWith('file://')) out.push({ index, message: `Root ${index + 1}: a root's URI must start with file:// (got "${uri}").` });
    else if (seen.has(uri)) out.push({ index, message: `Root ${index + 1}: ${uri} is listed twice.` });
    seen.add(uri);
  });
  return out;
}

/** The answer to roots/list; roots that cannot be sent are left out (the Roots screen names them). */
export function roots_result(roots: RootEntry[]): Record<string, unknown> {
  const bad = new Set(root_problems(roots).map((p) => p.index));
  const list = roots.filter((_, i) => !bad.has(i)).map((r) => (r.name.trim() === '' ? { uri: r.uri.trim() } : { uri: r.uri.trim(), name: r.name.trim() }));
  return { roots: list };
}

/** The error for a server request that no part of this client serves. */
export function unservable(method: string): ErrorAnswer {
  return {
    code: error_code.MethodNotFound,
    message: `Vireon does not serve "${method}": it answers sampling/createMessage, elicitation/create, roots/list, ping and the tasks/* requests about its own tasks.`,
  };
}

/** The error sent for a request that was still waiting when the connection went. */
export function unanswered_on_disconnect(): ErrorAnswer {
  return { code: error_code.InternalError, message: 'The person disconnected from the server before answering this request.' };
}

/** The error sent for a request that ended without the person's answer (`why`: how it ended). */
export function unanswered_because(why: string): ErrorAnswer {
  return { code: error_code.InternalError, message: `Vireon did not answer this request (${why}).` };
}
