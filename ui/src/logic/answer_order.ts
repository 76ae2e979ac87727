// The member order of an answer to a server request. The tests store writes every document with
// its members sorted, so a recorded answer comes back in alphabetical order; a server that echoes
// the answer as text (many do, for debugging) would then see another text on replay than it saw
// live. Before a replay sends a recorded answer, its members are put back in the order the page
// itself writes them: an elicitation's content in the order of the request's requestedSchema,
// a sampling reply as the reply builder writes it, roots as the roots list writes them. Members
// the page never writes keep their place after the known ones. (The SDK checks a sampling reply
// or an elicitation answer against its schema, which puts the members it names into the schema's
// order, live and replayed alike; an elicitation's content and a reply answered as a task go out
// as the page wrote them.)
import type { Answer } from './test_doc';

type Obj = Record<string, unknown>;

function is_obj(v: unknown): v is Obj {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** `value` with the members named in `order` first (in that order), then the others as they were. */
export function ordered(value: Obj, order: readonly string[]): Obj {
  const out: Obj = {};
  for (const k of order) if (Object.hasOwn(value, k)) out[k] = value[k];
  for (const [k, v] of Object.entries(value)) if (!Object.hasOwn(out, k)) out[k] = v;
  return out;
}

// The members of each content block in the order the protocol's schema (and the page) gives them.
const block_order: Record<string, readonly string[]> = {
  text: ['type', 'text', 'annotations', '_meta'],
  image: ['type', 'data', 'mimeType', 'annotations', '_meta'],
  audio: ['type', 'data', 'mimeType', 'annotations', '_meta'],
  tool_use: ['type', 'id', 'name', 'input', '_meta'],
  tool_result: ['type', 'toolUseId', 'content', 'structuredContent', 'isError', '_meta'],
  resource_link: ['type', 'uri', 'name', 'title', 'description', 'mimeType', 'size', 'annotations', '_meta'],
  resource: ['type', 'resource', 'annotations', '_meta'],
};

/** The property names of a JSON Schema object, in the order the schema lists them. */
function property_order(schema: unknown): string[] {
  return is_obj(schema) && is_obj(schema.properties) ? Object.keys(schema.properties) : [];
}

function block(b: unknown, tools: Map<string, unknown>): unknown {
  if (!is_obj(b) || typeof b.type !== 'string') return b;
  const out = ordered(b, block_order[b.type] ?? ['type']);
  // A tool call's input as the tool's input schema lists its members.
  if (b.type === 'tool_use' && is_obj(out.input) && typeof out.name === 'string') out.input = ordered(out.input, property_order(tools.get(out.name)));
  if (b.type === 'tool_result' && Array.isArray(out.content)) out.content = out.content.map((c) => block(c, tools));
  return out;
}

function sampling_result(result: Obj, params: Obj): Obj {
  const tools = new Map<string, unknown>();
  for (const t of Array.isArray(params.tools) ? params.tools : []) if (is_obj(t) && typeof t.name === 'string') tools.set(t.name, t.inputSchema);
  const out = ordered(result, ['role', 'content', 'model', 'stopReason', '_meta']);
  out.content = Array.isArray(out.content) ? out.content.map((c) => block(c, tools)) : block(out.content, tools);
  return out;
}

function elicitation_result(result: Obj, params: Obj): Obj {
  const out = ordered(result, ['action', 'content', '_meta']);
  if (is_obj(out.content)) out.content = ordered(out.content, property_order(params.requestedSchema));
  return out;
}

function roots_result(result: Obj): Obj {
  const out = ordered(result, ['roots', '_meta']);
  if (Array.isArray(out.roots)) out.roots = out.roots.map((r) => (is_obj(r) ? ordered(r, ['uri', 'name', '_meta']) : r));
  return out;
}

/**
 * A recorded answer to the server request `method` with the members in the order a live answer
 * has them; `params` are the request's params as the server sends them now.
 */
export function in_live_order(method: string, params: Obj, answer: Answer): Answer {
  if ('error' in answer) return { error: ordered(answer.error, ['code', 'message', 'data']) as typeof answer.error };
  if (!is_obj(answer.result)) return answer;
  if (method === 'sampling/createMessage') return { result: sampling_result(answer.result, params) };
  if (method === 'elicitation/create') return { result: elicitation_result(answer.result, params) };
  if (method === 'roots/list') return { result: roots_result(answer.result) };
  return answer;
}
