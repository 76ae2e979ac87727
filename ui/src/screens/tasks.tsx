import { useEffect, useState } from 'preact/hooks';
import { ErrorText, Empty, Section, use_action } from '../components/common';
import { ToolResult } from '../components/content_view';
import { TaskStatusView } from '../components/task_view';
import { format_date_time } from '../lib/format';
import { use_store } from '../lib/store';
import { task_runs } from '../lib/tasks';
import { describe_error } from '../mcp/errors';
import { post_only_note } from '../mcp/proxy_fetch';
import { session } from '../state/session';
import { is_terminal, type TaskView } from '../logic/task_runner';
import { NotConnected } from './not_connected';

function ServerTaskRow({ task, can_cancel, on_changed }: { task: TaskView; can_cancel: boolean; on_changed: () => void }) {
  const [result, set_result] = useState<Record<string, unknown> | null>(null);
  const [busy, error, run] = use_action();
  return (
    <>
      <tr class="server-task" data-task={task.taskId}>
        <td class="nowrap">
          <span class={`badge task-${task.status}`}>{task.status}</span>
        </td>
        <td>
          <code>{task.taskId}</code>
        </td>
        <td>{task.statusMessage ?? ''}</td>
        <td class="nowrap muted">{format_date_time(task.createdAt)}</td>
        <td class="row-actions">
          {task.status === 'completed' || task.status === 'failed' ? (
            <button
              type="button"
              class="small"
              disabled={busy}
              onClick={() =>
                run(async () => {
                  set_result(await session.request('tasks/result', { taskId: task.taskId }, { record: false }));
                })
              }
            >
              Result
            </button>
          ) : null}
          {can_cancel && !is_terminal(task.status) ? (
            <button
              type="button"
              class="small danger"
              disabled={busy}
              onClick={() =>
                run(async () => {
                  await session.cancel_task(task.taskId);
                  on_changed();
                })
              }
            >
              Cancel
            </button>
          ) : null}
        </td>
      </tr>
      {error || result ? (
        <tr>
          <td colSpan={5}>
            <ErrorText error={error} />
            {result ? <ToolResult result={result} /> : null}
          </td>
        </tr>
      ) : null}
    </>
  );
}

export function TasksScreen() {
  const state = use_store(session.state);
  const runs = use_store(task_runs);
  const [listed, set_listed] = useState<TaskView[] | null>(null);
  const [cursor, set_cursor] = useState<string | undefined>();
  const [busy, error, run, set_error] = use_action();
  const connected = state.status === 'connected';
  const caps = connected ? state.info.capabilities.tasks : undefined;
  const can_list = caps?.list !== undefined;
  const can_cancel = caps?.cancel !== undefined;

  const list = (more: boolean) =>
    run(async () => {
      const r = await session.request('tasks/list', more && cursor ? { cursor } : {}, { record: false });
      const page = Array.isArray(r.tasks) ? (r.tasks as TaskView[]) : [];
      set_listed((old) => (more && old ? [...old, ...page] : page));
      set_cursor(typeof r.nextCursor === 'string' ? r.nextCursor : undefined);
    });
  useEffect(() => {
    set_listed(null);
    if (connected && can_list) void list(false);
  }, [connected, state.status === 'connected' ? state.info.session_id : null]);

  if (!connected) return <NotConnected what="tasks" />;
  return (
    <div class="screen">
      <Section title={`Tasks of this page (${runs.length})`}>
        <p class="muted">
          Tools called as tasks from the Tools page. Each is followed with tasks/get at the server's poll interval; status notifications
          (notifications/tasks/status) count too when they arrive. {post_only_note}
        </p>
        {runs.length === 0 ? <Empty>No task started yet.</Empty> : null}
        <ul class="plain-list" id="task-runs">
          {runs.map((r) => (
            <li>
              <TaskStatusView
                run={r}
                on_cancel={can_cancel ? () => void session.cancel_task(r.task.taskId).catch((e: unknown) => set_error(describe_error(e))) : undefined}
              />
            </li>
          ))}
        </ul>
      </Section>
      <Section
        title={`The server's tasks${listed ? ` (${listed.length}${cursor ? '+' : ''})` : ''}`}
        actions={
          can_list ? (
            <button type="button" class="small" id="list-tasks" disabled={busy} onClick={() => void list(false)}>
              Refresh
            </button>
          ) : null
        }
      >
        {!caps ? <Empty>The server does not declare tasks.</Empty> : !can_list ? <Empty>The server does not offer tasks/list.</Empty> : null}
        <ErrorText error={error} />
        {listed && listed.length === 0 ? <Empty>tasks/list answered no tasks.</Empty> : null}
        {listed && listed.length > 0 ? (
          <div class="table-wrap">
            <table class="list server-tasks" id="server-tasks">
              <thead>
                <tr>
                  <th>Status</th>
                  <th>Task</th>
                  <th>Message</th>
                  <th>Created</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {listed.map((t) => (
                  <ServerTaskRow key={t.taskId} task={t} can_cancel={can_cancel} on_changed={() => void list(false)} />
                ))}
              </tbody>
            </table>
          </div>
        ) : null}
        {cursor ? (
          <button type="button" class="small" disabled={busy} onClick={() => void list(true)}>
            Load more
          </button>
        ) : null}
      </Section>
    </div>
  );
}
