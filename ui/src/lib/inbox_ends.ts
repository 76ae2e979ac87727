// When a request that waits in the inbox can no longer be answered, and what the person is told.
// The server cancels it (notifications/cancelled, whatever its id), the call it was asked under
// ends (the person cancelled it, it timed out, or the server answered it without waiting), or the
// task it belongs to ends.
import type { InboxItem } from './inbox';

export type InboxEnd =
  | { kind: 'server_cancelled'; request_id: string | number; reason?: string }
  | { kind: 'call_ended'; under: string; how: 'cancelled' | 'timed_out' | 'answered' | 'failed' }
  | { kind: 'task_ended'; task_id: string; status: string };

const call_end_text: Record<Extract<InboxEnd, { kind: 'call_ended' }>['how'], string> = {
  cancelled: 'ended: the call was cancelled',
  timed_out: 'ended: the call timed out',
  answered: 'ended: the call was answered without it',
  failed: 'ended: the call failed',
};

/** The items that `end` ends, each with the outcome it is settled with. */
export function ended_items(items: readonly InboxItem[], end: InboxEnd): { item: InboxItem; outcome: string }[] {
  switch (end.kind) {
    case 'server_cancelled': {
      const outcome = `cancelled by the server${end.reason ? `: ${end.reason}` : ''}`;
      return items.filter((i) => i.request_id !== null && String(i.request_id) === String(end.request_id)).map((item) => ({ item, outcome }));
    }
    case 'call_ended':
      // What came under a task's tasks/get or tasks/result lives as long as the task, not that request.
      return items.filter((i) => i.under === end.under && i.follows_task === null).map((item) => ({ item, outcome: call_end_text[end.how] }));
    case 'task_ended':
      return items.filter((i) => i.follows_task === end.task_id).map((item) => ({ item, outcome: `ended: the task ended (${end.status})` }));
  }
}
