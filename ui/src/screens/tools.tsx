import { useMemo, useRef, useState } from 'preact/hooks';
import type { Progress } from '@modelcontextprotocol/sdk/types.js';
import { error_code } from '../mcp/codes';
import { ErrorText, Empty, FormErrors, JsonBlock, ListChanged, LoadMore, RefreshList, Section } from '../components/common';
import { ToolResult } from '../components/content_view';
import { SchemaForm } from '../components/schema_form_view';
import { TaskStatusView } from '../components/task_view';
import { tools_list, use_list_screen } from '../lib/lists';
import { navigate } from '../lib/router';
import { use_store } from '../lib/store';
import { task_runs } from '../lib/tasks';
import { inbox, inbox_open } from '../lib/inbox';
import { format_duration, pretty } from '../lib/format';
import { describe_error, is_mcp_error } from '../mcp/errors';
import { initial_value, schema_to_field, value_from_json, value_to_json, type FieldError, type FormValue, type JsonSchema } from '../logic/schema_form';
import { session } from '../mcp/session';
import { NotConnected } from './not_connected';

interface Tool {
  name: string;
  title?: string;
  description?: string;
  inputSchema?: JsonSchema;
  outputSchema?: unknown;
  annotations?: Record<string, unknown>;
  execution?: { taskSupport?: string };
}

/** How the tool may be called: "required" and "optional" tools run as tasks (optional ones by choice). */
function task_support(tool: Tool): 'required' | 'optional' | 'forbidden' {
  const t = tool.execution?.taskSupport;
  return t === 'required' || t === 'optional' ? t : 'forbidden';
}

interface UrlElicitation {
  url: string;
  message?: string;
  elicitationId?: string;
}

/** The elicitations of a -32042 error: pages the server wants the person to visit before it can answer. */
function url_elicitations_of(e: unknown): UrlElicitation[] | null {
  if (!is_mcp_error(e) || e.code !== error_code.UrlElicitationRequired) return null;
  const list = (e.data as { elicitations?: unknown } | undefined)?.elicitations;
  return Array.isArray(list) ? list.filter((x): x is UrlElicitation => typeof x === 'object' && x !== null && typeof (x as UrlElicitation).url === 'string') : [];
}

function UrlRequired({ elicitations, on_retry }: { elicitations: UrlElicitation[]; on_retry: () => void }) {
  return (
    <div class="url-required" id="url-required">
      <p>
        <strong>The server needs you to visit a page before it can answer</strong> (error -32042). Nothing is opened unless you choose to; when you are done, call again.
      </p>
      <ul class="plain-list">
        {elicitations.map((el) => {
          let host = '(not a valid URL)';
          try {
            host = new URL(el.url).host;
          } catch {
            // shown as not valid
          }
          return (
            <li>
              {el.message ? <div>{el.message}</div> : null}
              <strong class="url-host">{host}</strong> <code class="url-full">{el.url}</code>{' '}
              <button type="button" class="small" onClick={() => window.open(el.url, '_blank', 'noopener,noreferrer')}>
                Open in a new tab
              </button>
            </li>
          );
        })}
      </ul>
      <button type="button" class="primary small" onClick={on_retry}>
        Call again
      </button>
    </div>
  );
}

function ToolPanel({ tool, server_tasks }: { tool: Tool; server_tasks: boolean }) {
  const [url_required, set_url_required] = useState<UrlElicitation[] | null>(null);
  const support = task_support(tool);
  const [as_task, set_as_task] = useState(support === 'required');
  const [task_id, set_task_id] = useState<string | null>(null);
  const runs = use_store(task_runs);
  const run = task_id ? runs.find((r) => r.task.taskId === task_id) : undefined;
  // Requests the server asks while this call runs (under the call, or under its task's tasks/result).
  const inbox_shown = use_store(inbox_open);
  const asked = use_store(inbox).filter((i) => i.origin === `tools/call ${tool.name}` || (task_id !== null && i.origin === `tasks/result ${task_id}`));
  const field = useMemo(() => schema_to_field(tool.inputSchema), [tool]);
  const [value, set_value] = useState<FormValue>(() => initial_value(field));
  const [mode, set_mode] = useState<'form' | 'json'>(field.kind === 'object' ? 'form' : 'json');
  const [raw, set_raw] = useState('{}');
  const [form_errors, set_form_errors] = useState<FieldError[]>([]);
  const [running, set_running] = useState(false);
  const [progress, set_progress] = useState<Progress | null>(null);
  const [result, set_result] = useState<Record<string, unknown> | null>(null);
  const [error, set_error] = useState<string | null>(null);
  const [elapsed, set_elapsed] = useState<number | null>(null);
  const abort = useRef<AbortController | null>(null);

  const to_json_mode = () => {
    const r = value_to_json(field, value);
    set_raw(pretty(r.ok ? r.value : {}));
    set_mode('json');
  };
  const to_form_mode = () => {
    try {
      set_value(value_from_json(field, JSON.parse(raw)));
      set_form_errors([]);
      set_mode('form');
    } catch (e) {
      set_error(`The JSON does not parse: ${(e as Error).message}`);
    }
  };

  const call = async () => {
    set_error(null);
    set_url_required(null);
    set_form_errors([]);
    let args: unknown;
    if (mode === 'form') {
      const r = value_to_json(field, value);
      if (!r.ok) return set_form_errors(r.errors);
      args = r.value;
    } else {
      try {
        args = JSON.parse(raw);
      } catch (e) {
        return set_error(`The arguments are not valid JSON: ${(e as Error).message}`);
      }
    }
    const controller = new AbortController();
    abort.current = controller;
    set_running(true);
    set_progress(null);
    set_result(null);
    set_task_id(null);
    const t0 = performance.now();
    try {
      if (as_task) {
        const end = await session.call_tool_as_task(tool.name, args, { onprogress: (p) => set_progress(p), on_created: (t) => set_task_id(t.taskId) });
        if (end.status === 'cancelled') set_error('The task was cancelled.');
        else if ('result' in end) set_result(end.result);
        else set_error(describe_error(end.error));
      } else {
        const r = await session.request('tools/call', { name: tool.name, arguments: args }, { signal: controller.signal, onprogress: (p) => set_progress(p) });
        set_result(r);
      }
    } catch (e) {
      const pages = url_elicitations_of(e instanceof Error && e.cause !== undefined ? e.cause : e);
      if (pages) set_url_required(pages);
      set_error(describe_error(e));
    } finally {
      set_elapsed(performance.now() - t0);
      set_running(false);
      abort.current = null;
    }
  };

  return (
    <div class="tool-panel" id="tool-panel">
      <h3>
        {tool.title ?? tool.name} {tool.title ? <code>{tool.name}</code> : null}
      </h3>
      {tool.description ? <p class="description">{tool.description}</p> : null}
      <details>
        <summary>Input schema</summary>
        <JsonBlock value={tool.inputSchema ?? {}} />
      </details>
      {tool.outputSchema ? (
        <details>
          <summary>Output schema</summary>
          <JsonBlock value={tool.outputSchema} />
        </details>
      ) : null}
      <div class="tabs">
        <button type="button" class={mode === 'form' ? 'tab on' : 'tab'} onClick={() => mode === 'json' && to_form_mode()}>
          Form
        </button>
        <button type="button" class={mode === 'json' ? 'tab on' : 'tab'} id="raw-json-tab" onClick={() => mode === 'form' && to_json_mode()}>
          Raw JSON
        </button>
      </div>
      {support !== 'forbidden' ? (
        <div class="task-choice">
          {support === 'required' ? (
            <p class="muted" id="task-required">
              This tool runs only as a task: the call answers with a task at once, then Vireon follows it with tasks/get and fetches its result with tasks/result.
            </p>
          ) : (
            <label>
              <input type="checkbox" id="as-task" checked={as_task} onChange={(e) => set_as_task((e.target as HTMLInputElement).checked)} /> Call as a task (the tool may run as one)
            </label>
          )}
          {!server_tasks ? <p class="bad">The server does not declare tasks for tools/call; a call as a task may be refused.</p> : null}
        </div>
      ) : null}
      {mode === 'form' ? (
        <SchemaForm field={field} value={value} on_change={set_value} />
      ) : (
        <textarea class="code" id="raw-args" rows={8} value={raw} onInput={(e) => set_raw((e.target as HTMLTextAreaElement).value)} />
      )}
      <FormErrors errors={form_errors.map((e) => e.message)} />
      <div class="buttons">
        <button type="button" class="primary" id="call-tool" disabled={running} onClick={() => void call()}>
          Call
        </button>
        {as_task ? null : (
          <button type="button" id="cancel-call" disabled={!running} onClick={() => abort.current?.abort(new Error('Cancelled by the user.'))}>
            Cancel
          </button>
        )}
        {running ? <span class="muted">running…</span> : elapsed !== null ? <span class="muted">took {format_duration(elapsed)}</span> : null}
      </div>
      {running && progress ? (
        <div class="progress" id="progress">
          <progress value={progress.progress} max={progress.total ?? undefined} />
          <span>
            {progress.progress}
            {progress.total !== undefined ? ` / ${progress.total}` : ''} {progress.message ?? ''}
          </span>
        </div>
      ) : null}
      {running && asked.length > 0 ? (
        <div class="waiting-inbox" role="status">
          The server waits for your answer in the inbox ({asked.length}); the call goes on once you answer.
          {inbox_shown ? null : (
            <button type="button" class="small nowrap" onClick={() => inbox_open.set(true)}>
              Show the inbox
            </button>
          )}
        </div>
      ) : null}
      {run ? <TaskStatusView run={run} on_cancel={() => void session.cancel_task(run.task.taskId).catch((e: unknown) => set_error(describe_error(e)))} /> : null}
      <ErrorText error={error} />
      {url_required ? <UrlRequired elicitations={url_required} on_retry={() => void call()} /> : null}
      {result ? <ToolResult result={result} output_schema={tool.outputSchema} on_read={(uri) => navigate(`/resources?uri=${encodeURIComponent(uri)}`)} /> : null}
    </div>
  );
}

export function ToolsScreen() {
  const { connection: state, state: list, selected, set_selected, filter, set_filter } = use_list_screen(tools_list);
  if (state.status !== 'connected') return <NotConnected what="tools" />;
  const tools = list.items as unknown as Tool[];
  const tool = tools.find((t) => t.name === selected);
  const shown = tools.filter((t) => t.name.toLowerCase().includes(filter.toLowerCase()));
  const server_tasks = state.info.capabilities.tasks?.requests?.tools?.call !== undefined;
  return (
    <div class="screen split">
      <Section title={`Tools (${tools.length}${list.cursor ? '+' : ''})`} actions={<RefreshList list={tools_list} state={list} />}>
        <input type="search" placeholder="filter" value={filter} onInput={(e) => set_filter((e.target as HTMLInputElement).value)} />
        <ListChanged state={list} />
        <ErrorText error={list.error} />
        <ul class="pick-list" id="tool-list">
          {shown.map((t) => (
            <li>
              <button type="button" class={t.name === selected ? 'pick on' : 'pick'} data-tool={t.name} onClick={() => set_selected(t.name)}>
                <strong>
                  {t.name} {task_support(t) !== 'forbidden' ? <span class="badge">task {task_support(t)}</span> : null}
                </strong>
                {t.description ? <span class="muted one-line">{t.description}</span> : null}
              </button>
            </li>
          ))}
        </ul>
        <LoadMore list={tools_list} state={list} />
        {tools.length === 0 && list.loaded ? <Empty>The server lists no tools.</Empty> : null}
      </Section>
      <Section title="Call">{tool ? <ToolPanel key={tool.name} tool={tool} server_tasks={server_tasks} /> : <Empty>Pick a tool on the left.</Empty>}</Section>
    </div>
  );
}
