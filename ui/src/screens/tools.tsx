import { useMemo } from 'preact/hooks';
import type { Progress } from '@modelcontextprotocol/sdk/types.js';
import { error_code } from '../mcp/codes';
import {
  ErrorText,
  Empty,
  JsonBlock,
  ListChanged,
  LoadMore,
  on_ctrl_enter,
  RawSwitch,
  RefreshList,
  Section,
  send_shortcut,
  use_into_view,
} from '../components/common';
import { arguments_of, CheckProblems } from '../components/checks';
import { compare_answers } from '../logic/compare';
import { use_work, type WorkOptions } from '../state/work';
import { ToolResult } from '../components/content_view';
import { SchemaForm } from '../components/schema_form_view';
import { TaskStatusView } from '../components/task_view';
import { tools_list, use_list_screen } from '../state/lists';
import { navigate } from '../lib/router';
import { use_store } from '../lib/store';
import { task_runs } from '../lib/tasks';
import { inbox, inbox_open } from '../lib/inbox';
import { format_duration, pretty } from '../lib/format';
import { describe_error, is_mcp_error } from '../mcp/errors';
import { form_to_json, initial_value, schema_to_field, value_from_json, type FormValue, type JsonSchema } from '../logic/schema_form';
import { session } from '../state/session';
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

/** The tool's display name: its title, else the older annotations.title, else its name. */
function title_of(tool: Tool): string | undefined {
  const legacy = tool.annotations?.title;
  return tool.title ?? (typeof legacy === 'string' ? legacy : undefined);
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
  return Array.isArray(list)
    ? list.filter((x): x is UrlElicitation => typeof x === 'object' && x !== null && typeof (x as UrlElicitation).url === 'string')
    : [];
}

function UrlRequired({ elicitations, on_retry }: { elicitations: UrlElicitation[]; on_retry: () => void }) {
  return (
    <div class="url-required" id="url-required">
      <p>
        <strong>The server needs you to visit a page before it can answer</strong> (error -32042). Nothing is opened unless you choose to; when you are done,
        call again.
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

/** The hints a tool declares, as badges; a hint left out is not shown (its default is not a claim of the server). */
export function hint_badges(annotations: Record<string, unknown> | undefined): { text: string; title: string; tone: string }[] {
  const a = annotations ?? {};
  const out: { text: string; title: string; tone: string }[] = [];
  const hint = (key: string, yes: string, no: string, tone_yes: string, tone_no = 'plain') => {
    if (typeof a[key] === 'boolean') out.push({ text: a[key] ? yes : no, title: `${key}: ${String(a[key])}`, tone: a[key] ? tone_yes : tone_no });
  };
  hint('readOnlyHint', 'read-only', 'writes', 'safe');
  hint('destructiveHint', 'destructive', 'not destructive', 'danger');
  hint('idempotentHint', 'idempotent', 'not idempotent', 'plain');
  hint('openWorldHint', 'open world', 'closed world', 'plain');
  return out;
}

/** The hints and the task support of a tool; `brief` (in the list) keeps only what warns or reassures. */
function ToolBadges({ tool, brief = false }: { tool: Tool; brief?: boolean }) {
  const hints = hint_badges(tool.annotations).filter((h) => !brief || h.tone !== 'plain');
  const support = task_support(tool);
  return (
    <span class="tool-badges">
      {support !== 'forbidden' ? <span class="badge">task {support}</span> : null}
      {hints.map((h) => (
        <span class={`badge hint hint-${h.tone}`} title={h.title}>
          {h.text}
        </span>
      ))}
    </span>
  );
}

/** What the form would lose of a JSON value (members of the wrong kind, say): their paths. */
function lost_in_form(field: ReturnType<typeof schema_to_field>, json: unknown): string[] {
  const back = form_to_json(field, value_from_json(field, json)).value;
  return compare_answers(json, back ?? {}).map((d) => d.path || '/');
}

function ToolPanel({ tool, server_tasks }: { tool: Tool; server_tasks: boolean }) {
  // Everything here belongs to the connection: it is still there after a visit to another screen.
  const w = <T,>(name: string, initial: T | (() => T), options?: WorkOptions) => use_work<T>(`tool:${tool.name}:${name}`, initial, options);
  const [url_required, set_url_required] = w<UrlElicitation[] | null>('url', null);
  const support = task_support(tool);
  const [as_task, set_as_task] = w('as-task', support === 'required');
  const [task_id, set_task_id] = w<string | null>('task', null);
  const runs = use_store(task_runs);
  const run = task_id ? runs.find((r) => r.task.taskId === task_id) : undefined;
  // Requests the server asks while this call runs (under the call, or under its task's tasks/result).
  const inbox_shown = use_store(inbox_open);
  const asked = use_store(inbox).filter((i) => i.origin === `tools/call ${tool.name}` || (task_id !== null && i.origin === `tasks/result ${task_id}`));
  const field = useMemo(() => schema_to_field(tool.inputSchema), [tool]);
  const [value, set_value] = w<FormValue>('value', () => initial_value(field));
  const [mode, set_mode] = w<'form' | 'json'>('mode', field.kind === 'object' ? 'form' : 'json');
  const [raw, set_raw] = w('raw', '{}');
  const [checked, set_checked] = w('checked', false);
  const [running, set_running] = w('running', false);
  const [progress, set_progress] = w<Progress | null>('progress', null);
  const [result, set_result] = w<Record<string, unknown> | null>('result', null);
  // An error of an earlier session (one that the server forgot, say) goes with it.
  const [error, set_error] = w<string | null>('error', null, { per_session: true });
  const [elapsed, set_elapsed] = w<number | null>('elapsed', null);
  const [abort] = w<{ current: AbortController | null }>('abort', () => ({ current: null }));
  const args = arguments_of(field, mode, value, raw);
  const problems = checked ? args.errors : [];
  const panel = use_into_view<HTMLDivElement>(tool.name);

  const to_json_mode = () => {
    set_raw(pretty(form_to_json(field, value).value ?? {}));
    set_mode('json');
  };
  const to_form_mode = () => {
    let json: unknown;
    try {
      json = JSON.parse(raw);
    } catch (e) {
      return set_error(`The JSON does not parse: ${(e as Error).message}`);
    }
    const lost = lost_in_form(field, json);
    if (
      lost.length > 0 &&
      !confirm(`The form cannot hold ${lost.join(', ')} of this JSON (not of the kind the schema gives). Switch to the form and leave them out?`)
    )
      return;
    set_value(value_from_json(field, json));
    set_error(null);
    set_mode('form');
  };

  const call = async (anyway = false) => {
    if (running) return;
    set_error(null);
    set_url_required(null);
    if (args.parse_error) return set_error(args.parse_error);
    if (args.errors.length > 0 && !anyway) return set_checked(true);
    set_checked(false);
    const controller = new AbortController();
    abort.current = controller;
    set_running(true);
    set_progress(null);
    set_result(null);
    set_task_id(null);
    const t0 = performance.now();
    try {
      if (as_task) {
        const end = await session.call_tool_as_task(tool.name, args.value, { onprogress: (p) => set_progress(p), on_created: (t) => set_task_id(t.taskId) });
        if (end.status === 'cancelled') set_error('The task was cancelled.');
        else if ('result' in end) set_result(end.result);
        else set_error(describe_error(end.error));
      } else {
        const r = await session.request(
          'tools/call',
          { name: tool.name, arguments: args.value },
          { signal: controller.signal, onprogress: (p) => set_progress(p) },
        );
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
    <div class="tool-panel item-panel" id="tool-panel" ref={panel} onKeyDown={on_ctrl_enter(() => void call())}>
      <h3>
        {title_of(tool) ?? tool.name} {title_of(tool) ? <code>{tool.name}</code> : null}
      </h3>
      <ToolBadges tool={tool} />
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
      {tool.annotations && Object.keys(tool.annotations).length > 0 ? (
        <details>
          <summary>Annotations</summary>
          <JsonBlock value={tool.annotations} />
        </details>
      ) : null}
      <div class="tabs">
        <button type="button" class={mode === 'form' ? 'tab on' : 'tab'} id="form-tab" onClick={() => mode === 'json' && to_form_mode()}>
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
              This tool runs only as a task: the call answers with a task at once, then Vireon follows it with tasks/get and fetches its result with
              tasks/result.
            </p>
          ) : (
            <label>
              <input type="checkbox" id="as-task" checked={as_task} onChange={(e) => set_as_task((e.target as HTMLInputElement).checked)} /> Call as a task (the
              tool may run as one)
            </label>
          )}
          {!server_tasks ? <p class="bad">The server does not declare tasks for tools/call; a call as a task may be refused.</p> : null}
        </div>
      ) : null}
      {mode === 'form' ? (
        <SchemaForm field={field} value={value} on_change={set_value} errors={problems} />
      ) : (
        <textarea class="code" id="raw-args" rows={8} value={raw} onInput={(e) => set_raw((e.target as HTMLTextAreaElement).value)} />
      )}
      <CheckProblems errors={problems} busy={running} on_send_anyway={() => void call(true)} />
      <div class="buttons">
        <button type="button" class="primary" id="call-tool" disabled={running} onClick={() => void call()} title={`Call (${send_shortcut})`}>
          Call
        </button>
        {as_task ? null : (
          <button type="button" id="cancel-call" disabled={!running} onClick={() => abort.current?.abort(new Error('Cancelled by the user.'))}>
            Cancel
          </button>
        )}
        {running ? (
          <span class="muted">running…</span>
        ) : elapsed !== null ? (
          <span class="muted">took {format_duration(elapsed)}</span>
        ) : (
          <span class="muted">{send_shortcut} calls</span>
        )}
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
      {run ? (
        <TaskStatusView run={run} on_cancel={() => void session.cancel_task(run.task.taskId).catch((e: unknown) => set_error(describe_error(e)))} />
      ) : null}
      <ErrorText error={error} />
      {url_required ? <UrlRequired elicitations={url_required} on_retry={() => void call()} /> : null}
      {result ? (
        <RawSwitch value={result} id="tool-result-view">
          <ToolResult result={result} output_schema={tool.outputSchema} on_read={(uri) => navigate(`/resources?uri=${encodeURIComponent(uri)}`)} />
        </RawSwitch>
      ) : null}
    </div>
  );
}

export function ToolsScreen() {
  const { connection: state, state: list, selected, set_selected, filter, set_filter } = use_list_screen(tools_list);
  if (state.status !== 'connected') return <NotConnected what="tools" />;
  const tools = list.items as unknown as Tool[];
  const tool = tools.find((t) => t.name === selected);
  const f = filter.trim().toLowerCase();
  const shown = tools.filter((t) => t.name.toLowerCase().includes(f) || (title_of(t) ?? '').toLowerCase().includes(f));
  const server_tasks = state.info.capabilities.tasks?.requests?.tools?.call !== undefined;
  return (
    <div class="screen split">
      <Section class="list-card" title={`Tools (${tools.length}${list.cursor ? '+' : ''})`} actions={<RefreshList list={tools_list} state={list} />}>
        <input type="search" placeholder="filter" value={filter} onInput={(e) => set_filter((e.target as HTMLInputElement).value)} />
        <ListChanged state={list} />
        <ErrorText error={list.error} />
        <ul class="pick-list" id="tool-list">
          {shown.map((t) => (
            <li>
              <button type="button" class={t.name === selected ? 'pick on' : 'pick'} data-tool={t.name} onClick={() => set_selected(t.name)}>
                <span class="tool-name" title={title_of(t) ? `${title_of(t)} (${t.name})` : t.name}>
                  <strong>{title_of(t) ?? t.name}</strong> {title_of(t) ? <code class="muted">{t.name}</code> : null}
                </span>
                <ToolBadges tool={t} brief />
                {t.description ? (
                  <span class="muted one-line" title={t.description}>
                    {t.description}
                  </span>
                ) : null}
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
