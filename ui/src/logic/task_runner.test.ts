import { describe, expect, it } from 'vitest';
import { follow_task, poll_interval, type TaskDriver, type TaskStatus, type TaskView } from './task_runner';

// A scripted server: each tasks/get answers the next status; tasks/result answers once the
// script says the task has ended (or at once when `result_at` is the index of a poll).
function server(statuses: TaskStatus[], options: { poll?: number; result_at?: number; result_error?: unknown } = {}) {
  const log: string[] = [];
  let polls = 0;
  let ended: (() => void) | null = null;
  const task = (status: TaskStatus): TaskView => ({ taskId: 't1', status, pollInterval: options.poll });
  const driver: TaskDriver = {
    async get() {
      const s = statuses[Math.min(polls++, statuses.length - 1)];
      log.push(`get:${s}`);
      if (polls - 1 === options.result_at) ended?.();
      return task(s);
    },
    result() {
      log.push('result');
      return new Promise((resolve, reject) => {
        const finish = () => (options.result_error ? reject(options.result_error) : resolve({ content: [{ type: 'text', text: 'done' }] }));
        if (options.result_at === undefined) finish();
        else ended = finish;
      });
    },
    async sleep(ms) {
      log.push(`sleep:${ms}`);
    },
  };
  return { driver, log, first: task('working') };
}

describe('follow_task', () => {
  it('polls at the server interval until the task completes, then fetches the result', async () => {
    const { driver, log, first } = server(['working', 'working', 'completed'], { poll: 250 });
    const seen: string[] = [];
    const end = await follow_task(first, driver, (t) => seen.push(t.status));
    expect(end).toEqual({ status: 'completed', result: { content: [{ type: 'text', text: 'done' }] } });
    expect(log).toEqual(['sleep:250', 'get:working', 'sleep:250', 'get:working', 'sleep:250', 'get:completed', 'result']);
    expect(seen).toEqual(['working', 'working', 'working', 'completed']);
  });

  it('a cancelled task ends without tasks/result', async () => {
    const { driver, log, first } = server(['cancelled']);
    expect(await follow_task(first, driver, () => undefined)).toEqual({ status: 'cancelled' });
    expect(log).not.toContain('result');
  });

  it('a failed task hands back what tasks/result says, error or result', async () => {
    const err = new Error('boom');
    const { driver, first } = server(['failed'], { result_error: err });
    expect(await follow_task(first, driver, () => undefined)).toEqual({ status: 'failed', error: err });
  });

  it('input_required calls tasks/result at once (the questions come on its answer) and keeps polling meanwhile', async () => {
    const { driver, log, first } = server(['input_required', 'input_required', 'working', 'completed'], { result_at: 3 });
    const end = await follow_task(first, driver, () => undefined);
    expect(end.status).toBe('completed');
    // One tasks/result only, started at the first input_required; the final get tells how it ended.
    expect(log.filter((l) => l === 'result')).toHaveLength(1);
    expect(log.indexOf('result')).toBe(log.indexOf('get:input_required') + 1);
  });

  const intervals: { name: string; poll: number | undefined; ms: number }[] = [
    { name: 'the server interval', poll: 3000, ms: 3000 },
    { name: 'none given: one second', poll: undefined, ms: 1000 },
    { name: 'an interval of 0 is not a busy loop', poll: 0, ms: 100 },
  ];
  it.each(intervals)('poll interval: $name', ({ poll, ms }) => {
    expect(poll_interval({ taskId: 'x', status: 'working', pollInterval: poll })).toBe(ms);
  });
});
