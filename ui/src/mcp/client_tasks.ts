// The client's own tasks: a server may ask for sampling or elicitation "as a
// task", get a task id back at once and poll it (tasks/get, tasks/result) until
// the person has answered. The SDK answers those polls from this store.
import type { Request, RequestId, Result, Task } from '@modelcontextprotocol/sdk/types.js';
import type { CreateTaskOptions, TaskStore } from '@modelcontextprotocol/sdk/experimental/tasks/interfaces.js';
import { is_terminal } from '../logic/task_runner';

interface Stored {
  task: Task;
  result?: Result;
  session_id?: string;
  timer?: ReturnType<typeof setTimeout>;
}

function new_task_id(): string {
  const b = new Uint8Array(16);
  crypto.getRandomValues(b);
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

const page_size = 20;

export class ClientTaskStore implements TaskStore {
  private readonly tasks_ = new Map<string, Stored>();
  /** Told of every change of a task (the inbox drops an item whose task the server cancelled). */
  on_change?: (task: Task) => void;

  private lookup(task_id: string, session_id?: string): Stored | undefined {
    const s = this.tasks_.get(task_id);
    if (s && session_id !== undefined && s.session_id !== undefined && s.session_id !== session_id) return undefined;
    return s;
  }

  private expire_later(task_id: string, s: Stored): void {
    if (s.timer) clearTimeout(s.timer);
    if (s.task.ttl) s.timer = setTimeout(() => this.tasks_.delete(task_id), s.task.ttl);
  }

  private changed(s: Stored): void {
    this.on_change?.({ ...s.task });
  }

  async createTask(params: CreateTaskOptions, _request_id: RequestId, _request: Request, session_id?: string): Promise<Task> {
    const now = new Date().toISOString();
    const task: Task = {
      taskId: new_task_id(),
      status: 'working',
      ttl: params.ttl ?? null,
      createdAt: now,
      lastUpdatedAt: now,
      pollInterval: params.pollInterval ?? 1000,
    };
    const s: Stored = { task, session_id };
    this.tasks_.set(task.taskId, s);
    this.expire_later(task.taskId, s);
    return { ...task };
  }

  async getTask(task_id: string, session_id?: string): Promise<Task | null> {
    const s = this.lookup(task_id, session_id);
    return s ? { ...s.task } : null;
  }

  async storeTaskResult(task_id: string, status: 'completed' | 'failed', result: Result, session_id?: string): Promise<void> {
    const s = this.lookup(task_id, session_id);
    if (!s) throw new Error(`Task ${task_id} not found`);
    if (is_terminal(s.task.status)) throw new Error(`Task ${task_id} is already ${s.task.status}`);
    s.result = result;
    s.task = { ...s.task, status, lastUpdatedAt: new Date().toISOString() };
    this.expire_later(task_id, s);
    this.changed(s);
  }

  async getTaskResult(task_id: string, session_id?: string): Promise<Result> {
    const s = this.lookup(task_id, session_id);
    if (!s) throw new Error(`Task ${task_id} not found`);
    if (!s.result) throw new Error(`Task ${task_id} has no result (it is ${s.task.status}${s.task.statusMessage ? `: ${s.task.statusMessage}` : ''})`);
    return s.result;
  }

  async updateTaskStatus(task_id: string, status: Task['status'], message?: string, session_id?: string): Promise<void> {
    const s = this.lookup(task_id, session_id);
    if (!s) throw new Error(`Task ${task_id} not found`);
    if (is_terminal(s.task.status)) throw new Error(`Task ${task_id} is already ${s.task.status}`);
    s.task = { ...s.task, status, lastUpdatedAt: new Date().toISOString(), ...(message ? { statusMessage: message } : {}) };
    if (is_terminal(status)) this.expire_later(task_id, s);
    this.changed(s);
  }

  async listTasks(cursor?: string, session_id?: string): Promise<{ tasks: Task[]; nextCursor?: string }> {
    const ids = [...this.tasks_.keys()].filter((id) => this.lookup(id, session_id));
    let start = 0;
    if (cursor) {
      const at = ids.indexOf(cursor);
      if (at < 0) throw new Error(`Invalid cursor: ${cursor}`);
      start = at + 1;
    }
    const page = ids.slice(start, start + page_size);
    const tasks = page.map((id) => ({ ...this.tasks_.get(id)!.task }));
    return start + page_size < ids.length ? { tasks, nextCursor: page[page.length - 1] } : { tasks };
  }

  /** Forgets every task (the connection they belonged to is gone). */
  clear(): void {
    for (const s of this.tasks_.values()) if (s.timer) clearTimeout(s.timer);
    this.tasks_.clear();
  }
}
