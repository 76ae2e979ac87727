// Comparison of a replayed answer with the recorded one.
//
// A volatile field pattern either names a member at any depth ("timestamp")
// or, when it begins with "/", a JSON Pointer in which "*" stands for any one
// segment ("/result/content/*/id"). Everything at or below a matching path is
// left out of the comparison, including whether it is present at all.

export type DiffKind = 'changed' | 'missing' | 'unexpected';

export interface Diff {
  path: string;
  kind: DiffKind;
  expected?: unknown;
  actual?: unknown;
  /** Why this counts as a difference, where that is not plain from the values. */
  note?: string;
}

interface Matcher {
  names: Set<string>;
  pointers: string[][];
}

function escape_segment(segment: string): string {
  return segment.replace(/~/g, '~0').replace(/\//g, '~1');
}

function unescape_segment(segment: string): string {
  return segment.replace(/~1/g, '/').replace(/~0/g, '~');
}

export function pointer_of(segments: string[]): string {
  return segments.map((s) => '/' + escape_segment(s)).join('');
}

export function parse_volatile(patterns: string[]): Matcher {
  const matcher: Matcher = { names: new Set(), pointers: [] };
  for (const raw of patterns) {
    const p = raw.trim();
    if (p === '') continue;
    if (p.startsWith('/')) matcher.pointers.push(p.slice(1).split('/').map(unescape_segment));
    else matcher.names.add(p);
  }
  return matcher;
}

function is_volatile(matcher: Matcher, segments: string[]): boolean {
  if (segments.length === 0) return false;
  if (matcher.names.has(segments[segments.length - 1])) return true;
  return matcher.pointers.some((pattern) => pattern.length === segments.length && pattern.every((s, i) => s === '*' || s === segments[i]));
}

function kind_of(v: unknown): string {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  return typeof v;
}

function walk(expected: unknown, actual: unknown, segments: string[], matcher: Matcher, out: Diff[]): void {
  const k = kind_of(expected);
  if (k !== kind_of(actual)) {
    out.push({ path: pointer_of(segments), kind: 'changed', expected, actual });
    return;
  }
  if (k === 'array') {
    const e = expected as unknown[];
    const a = actual as unknown[];
    const n = Math.max(e.length, a.length);
    for (let i = 0; i < n; i++) {
      const child = [...segments, String(i)];
      if (is_volatile(matcher, child)) continue;
      if (i >= a.length) out.push({ path: pointer_of(child), kind: 'missing', expected: e[i] });
      else if (i >= e.length) out.push({ path: pointer_of(child), kind: 'unexpected', actual: a[i] });
      else walk(e[i], a[i], child, matcher, out);
    }
    return;
  }
  if (k === 'object') {
    const e = expected as Record<string, unknown>;
    const a = actual as Record<string, unknown>;
    const keys = [...Object.keys(e), ...Object.keys(a).filter((key) => !Object.hasOwn(e, key))];
    for (const key of keys) {
      const child = [...segments, key];
      if (is_volatile(matcher, child)) continue;
      if (!Object.hasOwn(a, key)) out.push({ path: pointer_of(child), kind: 'missing', expected: e[key] });
      else if (!Object.hasOwn(e, key)) out.push({ path: pointer_of(child), kind: 'unexpected', actual: a[key] });
      else walk(e[key], a[key], child, matcher, out);
    }
    return;
  }
  if (!Object.is(expected, actual)) out.push({ path: pointer_of(segments), kind: 'changed', expected, actual });
}

/** The differences between two answers, in document order; empty when they match. */
export function compare_answers(expected: unknown, actual: unknown, volatile: string[] = []): Diff[] {
  const out: Diff[] = [];
  walk(expected, actual, [], parse_volatile(volatile), out);
  return out;
}

export interface TextChange {
  /** Where the two texts start to differ. */
  at: number;
  before: string;
  expected: string;
  actual: string;
  after_expected: boolean;
  after_actual: boolean;
}

/** The part of two texts that differs, with some context before it, for showing long strings. */
export function text_change(expected: string, actual: string, context = 24, span = 48): TextChange | null {
  if (expected === actual) return null;
  let at = 0;
  while (at < expected.length && at < actual.length && expected[at] === actual[at]) at++;
  let e_end = expected.length;
  let a_end = actual.length;
  while (e_end > at && a_end > at && expected[e_end - 1] === actual[a_end - 1]) {
    e_end--;
    a_end--;
  }
  const cut_e = Math.min(e_end, at + span);
  const cut_a = Math.min(a_end, at + span);
  return {
    at,
    before: expected.slice(Math.max(0, at - context), at),
    expected: expected.slice(at, cut_e),
    actual: actual.slice(at, cut_a),
    after_expected: cut_e < expected.length,
    after_actual: cut_a < actual.length,
  };
}
