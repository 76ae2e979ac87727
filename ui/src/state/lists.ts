import { useEffect } from 'preact/hooks';
import { Store, use_store } from '../lib/store';
import { describe_error } from '../mcp/errors';
import { session } from './session';
import { use_work } from './work';

export interface ListState<T> {
  items: T[];
  cursor?: string;
  busy: boolean;
  /** A load has finished (with the list or an error). */
  loaded: boolean;
  error: string | null;
  /** When the server last said the list changed (notifications/.../list_changed). */
  changed_at: number | null;
  /** When the list was last reloaded because of such a notification. */
  reloaded_at: number | null;
}

/** One of the server's paginated lists (tools, prompts, resources, templates), kept for the session. */
export class ServerList<T> {
  readonly state: Store<ListState<T>>;
  private generation_ = 0;

  constructor(
    readonly method: string,
    private readonly key_: string,
    /** The notification that says this list changed. */
    readonly changed_method: string,
  ) {
    this.state = new Store<ListState<T>>(ServerList.empty<T>());
  }

  private static empty<T>(): ListState<T> {
    return { items: [], busy: false, loaded: false, error: null, changed_at: null, reloaded_at: null };
  }

  /** Loads the list once per session: the screen that shows it calls this when it opens. */
  ensure(): void {
    const s = this.state.get();
    if (!s.loaded && !s.busy && session.connected()) void this.load(false, false);
  }

  clear(): void {
    this.generation_++;
    this.state.set(ServerList.empty<T>());
  }

  /** Loads the first page again, or (more) the next one. `record`: the request becomes a step of a recording. */
  async load(more: boolean, record: boolean): Promise<void> {
    const generation = ++this.generation_;
    const s = this.state.get();
    this.state.set({ ...s, busy: true, error: null });
    try {
      const r = await session.request(this.method, more && s.cursor ? { cursor: s.cursor } : {}, { record });
      if (generation !== this.generation_) return;
      const page = Array.isArray(r[this.key_]) ? (r[this.key_] as T[]) : [];
      const now = this.state.get();
      this.state.set({
        ...now,
        items: more ? [...now.items, ...page] : page,
        cursor: typeof r.nextCursor === 'string' ? r.nextCursor : undefined,
        busy: false,
        loaded: true,
      });
    } catch (e) {
      if (generation === this.generation_) this.state.set({ ...this.state.get(), busy: false, loaded: true, error: describe_error(e) });
    }
  }

  /** The server said the list changed: mark it and load it again. */
  async changed(): Promise<void> {
    this.state.set({ ...this.state.get(), changed_at: Date.now() });
    await this.load(false, false);
    this.state.set({ ...this.state.get(), reloaded_at: Date.now() });
  }
}

export const tools_list = new ServerList<Record<string, unknown>>('tools/list', 'tools', 'notifications/tools/list_changed');
export const prompts_list = new ServerList<Record<string, unknown>>('prompts/list', 'prompts', 'notifications/prompts/list_changed');
export const resources_list = new ServerList<Record<string, unknown>>('resources/list', 'resources', 'notifications/resources/list_changed');
export const templates_list = new ServerList<Record<string, unknown>>('resources/templates/list', 'resourceTemplates', 'notifications/resources/list_changed');

const lists = [tools_list, prompts_list, resources_list, templates_list];

session.on_notification((n) => {
  for (const l of lists) if (l.changed_method === n.method) void l.changed();
});
let last_session: string | null = null;
session.state.subscribe((s) => {
  const id = s.status === 'connected' ? `${s.target.server_url} ${s.info.session_id ?? ''}` : null;
  if (id === last_session) return;
  last_session = id;
  for (const l of lists) l.clear();
});

/** What a screen that lists one of these keeps: the list (loaded when the screen opens), the pick and the filter text. */
export function use_list_screen<T>(list: ServerList<T>) {
  const connection = use_store(session.state);
  const state = use_store(list.state);
  const [selected, set_selected] = use_work<string | null>(`${list.method}:selected`, null);
  const [filter, set_filter] = use_work(`${list.method}:filter`, '');
  const connected = connection.status === 'connected';
  useEffect(() => list.ensure(), [connected, state.loaded]);
  return { connection, state, selected, set_selected, filter, set_filter, connected };
}
