import { run_results_api, tests_api } from '../api/workspace';
import { replay_test, new_run_id } from '../logic/replay';
import { safe_slug } from '../logic/slug';
import type { ServerRequestScript } from '../logic/server_requests';
import { read_test_doc, type Answer, type RunResultDoc, type TestDoc } from '../logic/test_doc';
import { answer_of_error, answer_of_task_end } from '../mcp/recording';
import { session } from '../state/session';

// One step of a replay; what the server asks meanwhile is answered by the step's script. A tool
// call recorded as a task runs as a task again, and its final answer is what is compared.
async function send(method: string, params: Record<string, unknown>, script: ServerRequestScript): Promise<Answer> {
  try {
    if (method === 'tools/call' && typeof params.name === 'string' && typeof params.task === 'object' && params.task !== null) {
      const ttl = (params.task as { ttl?: unknown }).ttl;
      const end = await session.call_tool_as_task(params.name, params.arguments, { ttl: typeof ttl === 'number' ? ttl : undefined, record: false, script });
      if (end.status === 'cancelled') throw new Error('The task was cancelled.');
      const answer = answer_of_task_end(end);
      if (answer) return answer;
      throw 'error' in end ? end.error : new Error('The task ended without an answer.');
    }
    return { result: await session.request(method, params, { record: false, script }) };
  } catch (e) {
    const answer = answer_of_error(e);
    if (answer) return answer;
    throw e;
  }
}

/** Replays one saved test against the connected server and stores its run result. */
export async function run_and_store(
  test_id: string,
  doc: TestDoc,
  run_type: 'single' | 'all',
  run_group_id: string | null,
  filter: { name: string } | null,
): Promise<RunResultDoc> {
  const s = session.state.get();
  if (s.status !== 'connected') throw new Error('Connect to an MCP server before running tests.');
  const result = await replay_test(doc, send, {
    test_id,
    run_type,
    run_group_id,
    filter,
    profile_name: s.target.profile?.name ?? null,
    env: { serverUrl: s.target.server_url, serverName: s.info.name, serverVersion: s.info.version, protocolVersion: s.info.protocol_version },
  });
  await run_results_api.put(result.id, result);
  return result;
}

/** Runs every saved test whose name holds the filter text, as one group. */
export async function run_all(name_filter: string, on_result: (r: RunResultDoc) => void): Promise<RunResultDoc[]> {
  const list = await tests_api.list();
  const wanted = name_filter.trim().toLowerCase();
  const picked = list.filter((t) => wanted === '' || (t.display_name ?? t.name).toLowerCase().includes(wanted) || t.name.includes(wanted));
  const group = `group-${safe_slug(new_run_id())}`;
  const out: RunResultDoc[] = [];
  for (const t of picked) {
    const raw = await tests_api.get<unknown>(t.name);
    if (raw === null) continue;
    const r = await run_and_store(t.name, read_test_doc(raw, t.name), 'all', group, wanted === '' ? null : { name: name_filter.trim() });
    out.push(r);
    on_result(r);
  }
  return out;
}
