import { useMemo, useRef, useState } from 'preact/hooks';
import { ErrorText, Empty, FormErrors, ListChanged, LoadMore, RefreshList, Section } from '../components/common';
import { CompletionInput } from '../components/completion_input';
import { MessagesView } from '../components/content_view';
import { SchemaForm, type StringInput } from '../components/schema_form_view';
import { format_duration } from '../lib/format';
import { prompts_list, use_list_screen } from '../lib/lists';
import { navigate } from '../lib/router';
import { initial_value, schema_to_field, value_to_json, type FieldError, type FormValue, type JsonSchema } from '../logic/schema_form';
import { describe_error } from '../mcp/errors';
import { session } from '../mcp/session';
import { NotConnected } from './not_connected';

interface PromptArgument {
  name: string;
  title?: string;
  description?: string;
  required?: boolean;
}

interface Prompt {
  name: string;
  title?: string;
  description?: string;
  arguments?: PromptArgument[];
}

/** Prompt arguments are strings; as a schema they get the same form as a tool's input. */
export function prompt_schema(p: Prompt): JsonSchema {
  const args = Array.isArray(p.arguments) ? p.arguments : [];
  const properties: Record<string, unknown> = {};
  for (const a of args) properties[a.name] = { type: 'string', ...(a.title ? { title: a.title } : {}), ...(a.description ? { description: a.description } : {}) };
  return { type: 'object', properties, required: args.filter((a) => a.required).map((a) => a.name) };
}

function texts_of(value: FormValue): Record<string, string> {
  if (value.t !== 'object') return {};
  return Object.fromEntries(Object.entries(value.members).flatMap(([k, v]) => (v.t === 'text' ? [[k, v.text]] : [])));
}

function PromptPanel({ prompt }: { prompt: Prompt }) {
  const field = useMemo(() => schema_to_field(prompt_schema(prompt)), [prompt]);
  const [value, set_value] = useState<FormValue>(() => initial_value(field));
  const current = useRef(value);
  current.current = value;
  const [form_errors, set_form_errors] = useState<FieldError[]>([]);
  const [busy, set_busy] = useState(false);
  const [result, set_result] = useState<Record<string, unknown> | null>(null);
  const [error, set_error] = useState<string | null>(null);
  const [elapsed, set_elapsed] = useState<number | null>(null);
  const completions = session.offers_completions();

  const string_input: StringInput = ({ path, name, text, set }) => (
    <CompletionInput
      id={path}
      value={text}
      on_change={set}
      complete={completions ? (v) => session.complete({ type: 'ref/prompt', name: prompt.name }, name, v, texts_of(current.current)) : undefined}
    />
  );

  const get = async () => {
    set_error(null);
    set_form_errors([]);
    const r = value_to_json(field, value);
    if (!r.ok) return set_form_errors(r.errors);
    set_busy(true);
    set_result(null);
    const t0 = performance.now();
    try {
      set_result(await session.request('prompts/get', { name: prompt.name, arguments: r.value }));
    } catch (e) {
      set_error(describe_error(e));
    } finally {
      set_elapsed(performance.now() - t0);
      set_busy(false);
    }
  };

  return (
    <div class="prompt-panel" id="prompt-panel">
      <h3>
        {prompt.title ?? prompt.name} {prompt.title ? <code>{prompt.name}</code> : null}
      </h3>
      {prompt.description ? <p class="description">{prompt.description}</p> : null}
      {completions ? <p class="muted">The server offers completions: the argument fields suggest its values as you type (↑ ↓ to choose, Enter to take one).</p> : null}
      <SchemaForm field={field} value={value} on_change={set_value} empty="This prompt takes no arguments." string_input={string_input} />
      <FormErrors errors={form_errors.map((e) => e.message)} />
      <div class="buttons">
        <button type="button" class="primary" id="get-prompt" disabled={busy} onClick={() => void get()}>
          Get prompt
        </button>
        {busy ? <span class="muted">waiting…</span> : elapsed !== null ? <span class="muted">took {format_duration(elapsed)}</span> : null}
      </div>
      <ErrorText error={error} />
      {result ? (
        <div class="prompt-result" id="prompt-result">
          {typeof result.description === 'string' ? <p class="description">{result.description}</p> : null}
          <MessagesView messages={result.messages} on_read={(uri) => navigate(`/resources?uri=${encodeURIComponent(uri)}`)} />
        </div>
      ) : null}
    </div>
  );
}

export function PromptsScreen() {
  const { connection: state, state: list, selected, set_selected, filter, set_filter } = use_list_screen(prompts_list);
  if (state.status !== 'connected') return <NotConnected what="prompts" />;
  const prompts = list.items as unknown as Prompt[];
  const prompt = prompts.find((p) => p.name === selected);
  const f = filter.trim().toLowerCase();
  const shown = prompts.filter((p) => f === '' || p.name.toLowerCase().includes(f) || (p.title ?? '').toLowerCase().includes(f));
  return (
    <div class="screen split">
      <Section title={`Prompts (${prompts.length}${list.cursor ? '+' : ''})`} actions={<RefreshList list={prompts_list} state={list} />}>
        <input type="search" id="prompt-filter" placeholder="filter by name or title" value={filter} onInput={(e) => set_filter((e.target as HTMLInputElement).value)} />
        <ListChanged state={list} />
        <ErrorText error={list.error} />
        <ul class="pick-list" id="prompt-list">
          {shown.map((p) => (
            <li>
              <button type="button" class={p.name === selected ? 'pick on' : 'pick'} data-prompt={p.name} onClick={() => set_selected(p.name)}>
                <strong>{p.title ?? p.name}</strong>
                {p.title ? <code class="muted">{p.name}</code> : null}
                {p.description ? <span class="muted one-line">{p.description}</span> : null}
              </button>
            </li>
          ))}
        </ul>
        <LoadMore list={prompts_list} state={list} />
        {prompts.length === 0 && list.loaded ? <Empty>{state.info.capabilities.prompts ? 'The server lists no prompts.' : 'The server does not declare prompts.'}</Empty> : null}
      </Section>
      <Section title="Get">{prompt ? <PromptPanel key={prompt.name} prompt={prompt} /> : <Empty>Pick a prompt on the left.</Empty>}</Section>
    </div>
  );
}
