// A tool called as a task: the server answers the call at once with a task, which is followed with
// tasks/get (at the server's poll interval, or sooner when a status notification comes) and
// tasks/result. What the page sees of each task goes to the task list (lib/tasks.ts); when the
// task ends, what the server asked under it and still waits in the inbox ends with it.
import type { Progress } from '@modelcontextprotocol/sdk/types.js';
import type { InboxEnd } from '../lib/inbox_ends';
import { task_finished, task_seen, task_started } from '../lib/tasks';
import type { ServerRequestScript } from '../logic/server_requests';
import { follow_task, is_terminal, type TaskEnd, type TaskView } from '../logic/task_runner';
import { describe_error } from './errors';
import { answer_of_task_end, type Recording } from './recording';
import { track_call } from './reload_cut';
import { sdk } from './sdk_loader';
import type { RequestOptions } from './types';

export type SendRequest = (method: string, params: Record<string, unknown>, options: RequestOptions) => Promise<Record<string, unknown>>;

export interface TaskCallOptions {
  ttl?: number;
  onprogress?: (p: Progress) => void;
  /** False: not the person's own call (a replay), so neither recorded nor noted for a reload. */
  record?: boolean;
  script?: ServerRequestScript;
  on_created?: (task: TaskView) => void;
}

export class ToolTasks {
  // Who waits for news of a task (the sleep between two polls), by task id.
  private readonly news_ = new Map<string, Set<() => void>>();

  constructor(
    private readonly send_: SendRequest,
    private readonly recording_: Recording,
    private readonly end_inbox_: (end: InboxEnd) => void,
  ) {}

  /**
   * Calls a tool as a task and follows the task to its end. When recording, the whole run is one
   * step: the call, its final answer and what the server asked meanwhile.
   */
  async call(name: string, args: unknown, options: TaskCallOptions = {}): Promise<TaskEnd> {
    const params: Record<string, unknown> = { name, arguments: args, task: options.ttl !== undefined ? { ttl: options.ttl } : {} };
    const take = this.recording_.take('tools/call', params, { record: options.record });
    const untrack = options.record !== false ? track_call(`tools/call ${name} (as a task)`, args) : undefined;
    try {
      const created = await this.send_('tools/call', params, {
        record: false,
        onprogress: options.onprogress,
        collector: take.collector,
        script: options.script,
      });
      const parsed = sdk().CreateTaskResultSchema.safeParse(created);
      if (!parsed.success)
        throw new Error(`The server answered the call with no task (it may not run ${name} as a task): ${JSON.stringify(created).slice(0, 300)}`);
      const end = await this.follow(
        parsed.data.task as TaskView,
        name,
        { record: false, collector: take.collector, script: options.script },
        options.on_created,
      );
      take.keep(() => answer_of_task_end(end));
      return end;
    } finally {
      untrack?.();
    }
  }

  private async follow(first: TaskView, name: string, quiet: RequestOptions, on_created?: (task: TaskView) => void): Promise<TaskEnd> {
    task_started(first, name);
    on_created?.(first);
    const polls = { ...quiet, task_id: first.taskId };
    try {
      const end = await follow_task(
        first,
        {
          get: async (id) => (await this.send_('tasks/get', { taskId: id }, polls)) as unknown as TaskView,
          // tasks/result waits for the end of the task: no time-out of ours applies.
          result: (id) => this.send_('tasks/result', { taskId: id }, { ...polls, timeout_ms: 24 * 3600_000 }),
          sleep: (ms, id) => this.sleep(ms, id),
        },
        (t) => task_seen(t, 'poll'),
      );
      task_finished(first.taskId, end);
      this.end_inbox_({ kind: 'task_ended', task_id: first.taskId, status: end.status });
      return end;
    } catch (e) {
      task_finished(first.taskId, null, describe_error(e));
      this.end_inbox_({ kind: 'task_ended', task_id: first.taskId, status: 'no longer followed' });
      throw e;
    }
  }

  /** tasks/cancel; the task's new status is what the server answers. */
  async cancel(task_id: string): Promise<void> {
    const r = (await this.send_('tasks/cancel', { taskId: task_id }, { record: false })) as unknown as TaskView;
    if (typeof r.status === 'string') task_seen(r, 'cancel');
    this.wake(task_id);
  }

  /** A notification came: a task's new status is news for whoever follows it. */
  notified(method: string, params: Record<string, unknown>): void {
    if (method !== 'notifications/tasks/status' || typeof params.taskId !== 'string') return;
    task_seen(params as unknown as TaskView, 'notification');
    this.wake(params.taskId);
    if (typeof params.status === 'string' && is_terminal(params.status)) this.end_inbox_({ kind: 'task_ended', task_id: params.taskId, status: params.status });
  }

  private wake(task_id: string): void {
    for (const wake of this.news_.get(task_id) ?? []) wake();
  }

  /** Waits `ms`, or less when news of the task comes. */
  private sleep(ms: number, task_id: string): Promise<void> {
    return new Promise((resolve) => {
      const waiters = this.news_.get(task_id) ?? new Set<() => void>();
      this.news_.set(task_id, waiters);
      const done = () => {
        clearTimeout(timer);
        waiters.delete(done);
        resolve();
      };
      const timer = setTimeout(done, ms);
      waiters.add(done);
    });
  }
}
