import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { JsonBlock } from './common';

export interface LogColumn<T> {
  head: string;
  cell: (row: T) => ComponentChildren;
  /** Class of the cell: "nowrap" by default, "one-line" for the wide last column. */
  class?: string;
}

function Row<T>({
  row,
  columns,
  detail,
  row_class,
  row_data,
}: {
  row: T;
  columns: LogColumn<T>[];
  detail: (row: T) => unknown;
  row_class?: (row: T) => string;
  row_data?: (row: T) => Record<string, string>;
}) {
  const [open, set_open] = useState(false);
  return (
    <>
      <tr
        class={`proto ${row_class?.(row) ?? ''}`}
        {...(row_data?.(row) ?? {})}
        tabIndex={0}
        aria-expanded={open}
        onClick={() => set_open(!open)}
        onKeyDown={(e) => {
          if (e.target === e.currentTarget && (e.key === 'Enter' || e.key === ' ')) {
            e.preventDefault();
            set_open(!open);
          }
        }}
      >
        {columns.map((c) => (
          <td class={c.class ?? 'nowrap'}>{c.cell(row)}</td>
        ))}
      </tr>
      {open ? (
        <tr class="proto-detail">
          <td colSpan={columns.length}>
            <JsonBlock value={detail(row)} />
          </td>
        </tr>
      ) : null}
    </>
  );
}

/** A log shown newest first: one line per entry, opened with a click (or Enter on a focused row) to show its JSON. */
export function LogTable<T extends { seq: number }>({
  id,
  rows,
  columns,
  detail,
  row_class,
  row_data,
}: {
  id: string;
  rows: T[];
  columns: LogColumn<T>[];
  detail: (row: T) => unknown;
  row_class?: (row: T) => string;
  row_data?: (row: T) => Record<string, string>;
}) {
  return (
    <div class="table-wrap">
      <table class="list protocol" id={id}>
        <thead>
          <tr>
            {columns.map((c) => (
              <th>{c.head}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows
            .slice()
            .reverse()
            .map((r) => (
              <Row key={r.seq} row={r} columns={columns} detail={detail} row_class={row_class} row_data={row_data} />
            ))}
        </tbody>
      </table>
    </div>
  );
}
