import type { TaskEnd, TaskView } from '../logic/task_runner';
import { Store } from './store';

/** A task that the server runs for a request of this page, as far as the page has followed it. */
export interface TaskRun {
  task: TaskView;
  /** The tool called as this task. */
  tool: string;
  started: number;
  /** Each status seen, oldest first (from tasks/get answers and status notifications). */
  history: { time: number; status: string; message?: string; via: 'poll' | 'notification' | 'create' | 'cancel' }[];
  end?: TaskEnd;
  /** Why following the task failed (the connection went, a poll was refused). */
  error?: string;
}

const kept_runs = 50;

/** The tasks of this connection, newest first. */
export const task_runs = new Store<TaskRun[]>([]);

export function task_started(task: TaskView, tool: string): void {
  const run: TaskRun = { task, tool, started: Date.now(), history: [{ time: Date.now(), status: task.status, message: task.statusMessage, via: 'create' }] };
  task_runs.update((list) => [run, ...list.filter((r) => r.task.taskId !== task.taskId)].slice(0, kept_runs));
}

/** A status seen for a task; repeats of the same status and message are not added to its history. */
export function task_seen(task: TaskView, via: TaskRun['history'][number]['via']): void {
  task_runs.update((list) =>
    list.map((r) => {
      if (r.task.taskId !== task.taskId) return r;
      const last = r.history[r.history.length - 1];
      const same = last && last.status === task.status && last.message === task.statusMessage;
      return {
        ...r,
        task: { ...r.task, ...task },
        history: same ? r.history : [...r.history, { time: Date.now(), status: task.status, message: task.statusMessage, via }],
      };
    }),
  );
}

export function task_finished(task_id: string, end: TaskEnd | null, error?: string): void {
  task_runs.update((list) => list.map((r) => (r.task.taskId === task_id ? { ...r, ...(end ? { end } : {}), ...(error ? { error } : {}) } : r)));
}
