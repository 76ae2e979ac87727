import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Progress } from '@modelcontextprotocol/sdk/types.js';
import { ErrorText, Empty, JsonBlock, Section, use_action } from '../components/common';
import { ToolResult } from '../components/content_view';
import { SchemaForm } from '../components/schema_form_view';
import { navigate } from '../lib/router';
import { use_store } from '../lib/store';
import { format_duration, pretty } from '../lib/format';
import { describe_error } from '../mcp/errors';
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
}

function ToolPanel({ tool }: { tool: Tool }) {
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
    const t0 = performance.now();
    try {
      const r = await session.request('tools/call', { name: tool.name, arguments: args }, { signal: controller.signal, onprogress: (p) => set_progress(p) });
      set_result(r);
    } catch (e) {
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
      {mode === 'form' ? (
        <SchemaForm field={field} value={value} on_change={set_value} />
      ) : (
        <textarea class="code" id="raw-args" rows={8} value={raw} onInput={(e) => set_raw((e.target as HTMLTextAreaElement).value)} />
      )}
      {form_errors.length > 0 ? (
        <ul class="error form-errors">
          {form_errors.map((e) => (
            <li>{e.message}</li>
          ))}
        </ul>
      ) : null}
      <div class="buttons">
        <button type="button" class="primary" id="call-tool" disabled={running} onClick={() => void call()}>
          Call
        </button>
        <button type="button" id="cancel-call" disabled={!running} onClick={() => abort.current?.abort(new Error('Cancelled by the user.'))}>
          Cancel
        </button>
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
      <ErrorText error={error} />
      {result ? <ToolResult result={result} output_schema={tool.outputSchema} on_read={(uri) => navigate(`/resources?uri=${encodeURIComponent(uri)}`)} /> : null}
    </div>
  );
}

export function ToolsScreen() {
  const state = use_store(session.state);
  const [tools, set_tools] = useState<Tool[]>([]);
  const [cursor, set_cursor] = useState<string | undefined>(undefined);
  const [selected, set_selected] = useState<string | null>(null);
  const [filter, set_filter] = useState('');
  const [busy, error, run] = use_action();
  const connected = state.status === 'connected';

  const load = (more: boolean, record: boolean) =>
    run(async () => {
      const r = await session.request('tools/list', more && cursor ? { cursor } : {}, { record });
      const page = (r.tools as Tool[]) ?? [];
      set_tools((old) => (more ? [...old, ...page] : page));
      set_cursor(typeof r.nextCursor === 'string' ? r.nextCursor : undefined);
    });

  useEffect(() => {
    if (connected) void load(false, false);
    else set_tools([]);
  }, [connected, state.status === 'connected' ? state.info.session_id : null]);

  if (!connected) return <NotConnected what="tools" />;
  const tool = tools.find((t) => t.name === selected);
  const shown = tools.filter((t) => t.name.toLowerCase().includes(filter.toLowerCase()));
  return (
    <div class="screen split">
      <Section
        title={`Tools (${tools.length}${cursor ? '+' : ''})`}
        actions={
          <button type="button" class="small" disabled={busy} onClick={() => void load(false, true)}>
            Refresh
          </button>
        }
      >
        <input type="search" placeholder="filter" value={filter} onInput={(e) => set_filter((e.target as HTMLInputElement).value)} />
        <ErrorText error={error} />
        <ul class="pick-list" id="tool-list">
          {shown.map((t) => (
            <li>
              <button type="button" class={t.name === selected ? 'pick on' : 'pick'} data-tool={t.name} onClick={() => set_selected(t.name)}>
                <strong>{t.name}</strong>
                {t.description ? <span class="muted one-line">{t.description}</span> : null}
              </button>
            </li>
          ))}
        </ul>
        {cursor ? (
          <button type="button" class="small" disabled={busy} onClick={() => void load(true, true)}>
            Load more
          </button>
        ) : null}
        {tools.length === 0 && !busy ? <Empty>The server lists no tools.</Empty> : null}
      </Section>
      <Section title="Call">{tool ? <ToolPanel key={tool.name} tool={tool} /> : <Empty>Pick a tool on the left.</Empty>}</Section>
    </div>
  );
}
