// Follows a task that the server runs for one of our requests (a tool called
// as a task): polls tasks/get at the server's poll interval, fetches the result
// with tasks/result once the task is done, and calls tasks/result early when
// the server needs input, since that is where it delivers its questions.

export type TaskStatus = 'working' | 'input_required' | 'completed' | 'failed' | 'cancelled';

export interface TaskView {
  taskId: string;
  status: TaskStatus;
  statusMessage?: string;
  pollInterval?: number;
  createdAt?: string;
  lastUpdatedAt?: string;
  ttl?: number | null;
}

export interface TaskDriver {
  get(task_id: string): Promise<TaskView>;
  /** tasks/result: the server answers it once the task has ended; JSON-RPC errors are thrown. */
  result(task_id: string): Promise<Record<string, unknown>>;
  /** Waits `ms`, or less when news of the task arrives (a status notification). */
  sleep(ms: number, task_id: string): Promise<void>;
}

export type TaskEnd =
  { status: 'completed' | 'failed'; result: Record<string, unknown> } | { status: 'completed' | 'failed'; error: unknown } | { status: 'cancelled' };

export const default_poll_ms = 1000;
const min_poll_ms = 100;

export function is_terminal(status: string): boolean {
  return status === 'completed' || status === 'failed' || status === 'cancelled';
}

export function poll_interval(task: TaskView): number {
  const p = task.pollInterval;
  return typeof p === 'number' && Number.isFinite(p) ? Math.max(p, min_poll_ms) : default_poll_ms;
}

type Fetched = { ok: true; result: Record<string, unknown> } | { ok: false; error: unknown };

/** Follows `first` (the task the server created) to its end, telling `on_status` of every status seen. */
export async function follow_task(first: TaskView, driver: TaskDriver, on_status: (t: TaskView) => void): Promise<TaskEnd> {
  const id = first.taskId;
  let task = first;
  let fetching: Promise<Fetched> | null = null;
  const fetch_result = () =>
    (fetching ??= driver.result(id).then(
      (result): Fetched => ({ ok: true, result }),
      (error: unknown): Fetched => ({ ok: false, error }),
    ));
  const ended = (status: 'completed' | 'failed', f: Fetched): TaskEnd => (f.ok ? { status, result: f.result } : { status, error: f.error });
  on_status(task);
  for (;;) {
    if (task.status === 'cancelled') return { status: 'cancelled' };
    if (task.status === 'completed' || task.status === 'failed') return ended(task.status, await fetch_result());
    if (task.status === 'input_required') void fetch_result();
    const slept: Promise<Fetched | null> = driver.sleep(poll_interval(task), id).then(() => null);
    const waited = await (fetching ? Promise.race([slept, fetching]) : slept);
    if (waited) {
      // tasks/result came back, so the task has ended: say how.
      const last = await driver.get(id).catch(() => null);
      if (last) on_status(last);
      if (last?.status === 'cancelled') return { status: 'cancelled' };
      if (last?.status === 'completed' || last?.status === 'failed') return ended(last.status, waited);
      return ended(waited.ok ? 'completed' : 'failed', waited);
    }
    task = await driver.get(id);
    on_status(task);
  }
}
