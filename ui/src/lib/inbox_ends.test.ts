import { describe, expect, it } from 'vitest';
import type { InboxItem } from './inbox';
import { ended_items, type InboxEnd } from './inbox_ends';

const item = (id: number, fields: Partial<InboxItem>): InboxItem => ({
  id,
  method: 'sampling/createMessage',
  params: {},
  received: 0,
  origin: null,
  task_id: null,
  request_id: null,
  under: null,
  follows_task: null,
  answer: () => undefined,
  end: () => undefined,
  ...fields,
});

// 1: asked with id 0 under our call "7"; 2: id 1 under the same call; 3: under a tasks/result of task t1;
// 4: related to task t1 by its metadata, asked under another call; 5: asked outside any request of ours.
const items = [
  item(1, { request_id: 0, under: '7' }),
  item(2, { request_id: 1, under: '7' }),
  item(3, { request_id: 2, under: '9', follows_task: 't1' }),
  item(4, { request_id: 'x', under: '8', follows_task: 't1' }),
  item(5, { request_id: 3 }),
];

describe('inbox items end with what they belong to', () => {
  const cases: { name: string; end: InboxEnd; ended: [number, string][] }[] = [
    { name: 'the server cancels request 0 (which the SDK skips)', end: { kind: 'server_cancelled', request_id: 0 }, ended: [[1, 'cancelled by the server']] },
    {
      name: 'the server cancels request 1, saying why',
      end: { kind: 'server_cancelled', request_id: 1, reason: 'timed out' },
      ended: [[2, 'cancelled by the server: timed out']],
    },
    { name: 'a cancel for a string id', end: { kind: 'server_cancelled', request_id: 'x' }, ended: [[4, 'cancelled by the server']] },
    { name: 'a cancel for an id nothing waits under', end: { kind: 'server_cancelled', request_id: 42 }, ended: [] },
    {
      name: 'the person cancels the call',
      end: { kind: 'call_ended', under: '7', how: 'cancelled' },
      ended: [
        [1, 'ended: the call was cancelled'],
        [2, 'ended: the call was cancelled'],
      ],
    },
    {
      name: 'the call times out',
      end: { kind: 'call_ended', under: '7', how: 'timed_out' },
      ended: [
        [1, 'ended: the call timed out'],
        [2, 'ended: the call timed out'],
      ],
    },
    { name: "a task's tasks/result answers: what belongs to the task waits for the task", end: { kind: 'call_ended', under: '9', how: 'answered' }, ended: [] },
    {
      name: 'the task ends',
      end: { kind: 'task_ended', task_id: 't1', status: 'completed' },
      ended: [
        [3, 'ended: the task ended (completed)'],
        [4, 'ended: the task ended (completed)'],
      ],
    },
    { name: 'another task ends', end: { kind: 'task_ended', task_id: 't2', status: 'cancelled' }, ended: [] },
  ];
  it.each(cases)('$name', ({ end, ended }) => {
    expect(ended_items(items, end).map(({ item: i, outcome }) => [i.id, outcome])).toEqual(ended);
  });
});
