import { useMemo, useRef } from 'preact/hooks';
import { ErrorText, Empty, ListChanged, LoadMore, on_ctrl_enter, RawSwitch, RefreshList, Section, send_shortcut, use_into_view } from '../components/common';
import { arguments_of, CheckProblems } from '../components/checks';
import { use_work, type WorkOptions } from '../state/work';
import { CompletionInput } from '../components/completion_input';
import { MessagesView, MetaView } from '../components/content_view';
import { SchemaForm, type StringInput } from '../components/schema_form_view';
import { format_duration } from '../lib/format';
import { prompts_list, use_list_screen } from '../state/lists';
import { navigate } from '../lib/router';
import { initial_value, schema_to_field, type FormValue, type JsonSchema } from '../logic/schema_form';
import { describe_error } from '../mcp/errors';
import { session } from '../state/session';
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
  for (const a of args)
    properties[a.name] = { type: 'string', ...(a.title ? { title: a.title } : {}), ...(a.description ? { description: a.description } : {}) };
  return { type: 'object', properties, required: args.filter((a) => a.required).map((a) => a.name) };
}

function texts_of(value: FormValue): Record<string, string> {
  if (value.t !== 'object') return {};
  return Object.fromEntries(Object.entries(value.members).flatMap(([k, v]) => (v.t === 'text' ? [[k, v.text]] : [])));
}

function PromptPanel({ prompt }: { prompt: Prompt }) {
  const field = useMemo(() => schema_to_field(prompt_schema(prompt)), [prompt]);
  // Kept for the connection, so that the arguments and the answer are still there after another screen.
  const w = <T,>(name: string, initial: T | (() => T), options?: WorkOptions) => use_work<T>(`prompt:${prompt.name}:${name}`, initial, options);
  const [value, set_value] = w<FormValue>('value', () => initial_value(field));
  const current = useRef(value);
  current.current = value;
  const [checked, set_checked] = w('checked', false);
  const [busy, set_busy] = w('busy', false);
  const [result, set_result] = w<Record<string, unknown> | null>('result', null);
  const [error, set_error] = w<string | null>('error', null, { per_session: true });
  const [elapsed, set_elapsed] = w<number | null>('elapsed', null);
  const args = arguments_of(field, 'form', value, '');
  const problems = checked ? args.errors : [];
  const completions = session.offers_completions();
  const panel = use_into_view<HTMLDivElement>(prompt.name);

  const string_input: StringInput = ({ path, name, text, set }) => (
    <CompletionInput
      id={path}
      value={text}
      on_change={set}
      complete={completions ? (v) => session.complete({ type: 'ref/prompt', name: prompt.name }, name, v, texts_of(current.current)) : undefined}
    />
  );

  const get = async (anyway = false) => {
    if (busy) return;
    set_error(null);
    if (args.errors.length > 0 && !anyway) return set_checked(true);
    set_checked(false);
    set_busy(true);
    set_result(null);
    const t0 = performance.now();
    try {
      set_result(await session.request('prompts/get', { name: prompt.name, arguments: args.value ?? {} }));
    } catch (e) {
      set_error(describe_error(e));
    } finally {
      set_elapsed(performance.now() - t0);
      set_busy(false);
    }
  };

  return (
    <div class="prompt-panel item-panel" id="prompt-panel" ref={panel} onKeyDown={on_ctrl_enter(() => void get())}>
      <h3>
        {prompt.title ?? prompt.name} {prompt.title ? <code>{prompt.name}</code> : null}
      </h3>
      {prompt.description ? <p class="description">{prompt.description}</p> : null}
      {completions ? (
        <p class="muted">The server offers completions: the argument fields suggest its values as you type (↑ ↓ to choose, Enter to take one).</p>
      ) : null}
      <SchemaForm field={field} value={value} on_change={set_value} empty="This prompt takes no arguments." string_input={string_input} errors={problems} />
      <CheckProblems errors={problems} busy={busy} on_send_anyway={() => void get(true)} />
      <div class="buttons">
        <button type="button" class="primary" id="get-prompt" disabled={busy} onClick={() => void get()} title={`Get prompt (${send_shortcut})`}>
          Get prompt
        </button>
        {busy ? (
          <span class="muted">waiting…</span>
        ) : elapsed !== null ? (
          <span class="muted">took {format_duration(elapsed)}</span>
        ) : (
          <span class="muted">{send_shortcut} gets it</span>
        )}
      </div>
      <ErrorText error={error} />
      {result ? (
        <RawSwitch value={result} id="prompt-result-view">
          <div class="prompt-result" id="prompt-result">
            {typeof result.description === 'string' ? <p class="description">{result.description}</p> : null}
            <MetaView meta={result._meta} />
            <MessagesView messages={result.messages} on_read={(uri) => navigate(`/resources?uri=${encodeURIComponent(uri)}`)} />
          </div>
        </RawSwitch>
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
      <Section class="list-card" title={`Prompts (${prompts.length}${list.cursor ? '+' : ''})`} actions={<RefreshList list={prompts_list} state={list} />}>
        <input
          type="search"
          id="prompt-filter"
          placeholder="filter by name or title"
          value={filter}
          onInput={(e) => set_filter((e.target as HTMLInputElement).value)}
        />
        <ListChanged state={list} />
        <ErrorText error={list.error} />
        <ul class="pick-list" id="prompt-list">
          {shown.map((p) => (
            <li>
              <button type="button" class={p.name === selected ? 'pick on' : 'pick'} data-prompt={p.name} onClick={() => set_selected(p.name)}>
                <strong title={p.title ?? p.name}>{p.title ?? p.name}</strong>
                {p.title ? (
                  <code class="muted" title={p.name}>
                    {p.name}
                  </code>
                ) : null}
                {p.description ? (
                  <span class="muted one-line" title={p.description}>
                    {p.description}
                  </span>
                ) : null}
              </button>
            </li>
          ))}
        </ul>
        <LoadMore list={prompts_list} state={list} />
        {prompts.length === 0 && list.loaded ? (
          <Empty>{state.info.capabilities.prompts ? 'The server lists no prompts.' : 'The server does not declare prompts.'}</Empty>
        ) : null}
      </Section>
      <Section title="Get">{prompt ? <PromptPanel key={prompt.name} prompt={prompt} /> : <Empty>Pick a prompt on the left.</Empty>}</Section>
    </div>
  );
}
