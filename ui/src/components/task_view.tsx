import { format_duration, format_time } from '../lib/format';
import type { TaskRun } from '../lib/tasks';
import { poll_interval } from '../logic/task_runner';

/** A task's status as it changed: the current one, its message, and every status seen. */
export function TaskStatusView({ run, on_cancel }: { run: TaskRun; on_cancel?: () => void }) {
  const t = run.task;
  const ended = t.status === 'completed' || t.status === 'failed' || t.status === 'cancelled';
  return (
    <div class="task-view" data-task={t.taskId}>
      <div class="row">
        <span class={`badge task-${t.status}`} id="task-status">
          {t.status}
        </span>
        <span>{t.statusMessage ?? ''}</span>
        <span class="spacer" />
        {on_cancel && !ended ? (
          <button type="button" class="small danger" id="cancel-task" onClick={on_cancel}>
            Cancel task
          </button>
        ) : null}
      </div>
      <div class="muted task-meta">
        task <code>{t.taskId}</code> · {run.tool} · polled every {format_duration(poll_interval(t))}
        {typeof t.ttl === 'number' ? ` · kept ${t.ttl >= 120_000 ? `${Math.round(t.ttl / 60_000)} min` : format_duration(t.ttl)}` : ''}
      </div>
      <ol class="task-history">
        {run.history.map((h) => (
          <li>
            <span class="muted">{format_time(h.time)}</span> <span class={`badge task-${h.status}`}>{h.status}</span> {h.message ?? ''}{' '}
            <span class="muted">
              ({h.via === 'poll' ? 'tasks/get' : h.via === 'notification' ? 'status notification' : h.via === 'cancel' ? 'tasks/cancel' : 'created'})
            </span>
          </li>
        ))}
      </ol>
      {run.error ? <div class="error">{run.error}</div> : null}
    </div>
  );
}
