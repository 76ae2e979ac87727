import { describe, expect, it } from 'vitest';
import { compare_answers, text_change, type Diff } from './compare';

interface Case {
  name: string;
  expected: unknown;
  actual: unknown;
  volatile?: string[];
  diffs: Diff[];
}

const answer = (text: string, ts: string) => ({
  result: { content: [{ type: 'text', text }], _meta: { ts, id: 'x1' } },
});

const cases: Case[] = [
  { name: 'identical objects', expected: answer('hi', 't1'), actual: answer('hi', 't1'), diffs: [] },
  {
    name: 'changed leaf',
    expected: answer('hi', 't1'),
    actual: answer('ho', 't1'),
    diffs: [{ path: '/result/content/0/text', kind: 'changed', expected: 'hi', actual: 'ho' }],
  },
  {
    name: 'volatile by member name at any depth',
    expected: answer('hi', 't1'),
    actual: answer('hi', 't2'),
    volatile: ['ts'],
    diffs: [],
  },
  {
    name: 'volatile by pointer with wildcard',
    expected: {
      result: {
        items: [
          { id: 1, v: 'a' },
          { id: 2, v: 'b' },
        ],
      },
    },
    actual: {
      result: {
        items: [
          { id: 7, v: 'a' },
          { id: 8, v: 'c' },
        ],
      },
    },
    volatile: ['/result/items/*/id'],
    diffs: [{ path: '/result/items/1/v', kind: 'changed', expected: 'b', actual: 'c' }],
  },
  {
    name: 'pointer pattern only matches at its own depth',
    expected: { id: 1, nested: { id: 1 } },
    actual: { id: 2, nested: { id: 2 } },
    volatile: ['/id'],
    diffs: [{ path: '/nested/id', kind: 'changed', expected: 1, actual: 2 }],
  },
  {
    name: 'volatile member may be missing or extra',
    expected: { a: 1, when: 'yesterday' },
    actual: { a: 1, other: { when: 'now' } },
    volatile: ['when', '/other'],
    diffs: [],
  },
  {
    name: 'missing and unexpected members',
    expected: { a: 1, b: 2 },
    actual: { a: 1, c: 3 },
    diffs: [
      { path: '/b', kind: 'missing', expected: 2 },
      { path: '/c', kind: 'unexpected', actual: 3 },
    ],
  },
  {
    name: 'array length differs',
    expected: [1, 2, 3],
    actual: [1, 2],
    diffs: [{ path: '/2', kind: 'missing', expected: 3 }],
  },
  {
    name: 'array grows',
    expected: [1],
    actual: [1, { x: 1 }],
    diffs: [{ path: '/1', kind: 'unexpected', actual: { x: 1 } }],
  },
  {
    name: 'type changes are reported once at the top of the change',
    expected: { a: { b: 1 } },
    actual: { a: [1] },
    diffs: [{ path: '/a', kind: 'changed', expected: { b: 1 }, actual: [1] }],
  },
  {
    name: 'null is not an object',
    expected: { a: null },
    actual: { a: {} },
    diffs: [{ path: '/a', kind: 'changed', expected: null, actual: {} }],
  },
  {
    name: 'result replaced by an error',
    expected: { result: { ok: true } },
    actual: { error: { code: -32601, message: 'Method not found' } },
    diffs: [
      { path: '/result', kind: 'missing', expected: { ok: true } },
      { path: '/error', kind: 'unexpected', actual: { code: -32601, message: 'Method not found' } },
    ],
  },
  {
    name: 'member order does not matter',
    expected: { a: 1, b: 2 },
    actual: { b: 2, a: 1 },
    diffs: [],
  },
  {
    name: 'numbers compare by value, 1 and "1" differ',
    expected: { n: 1, s: 1 },
    actual: { n: 1.0, s: '1' },
    diffs: [{ path: '/s', kind: 'changed', expected: 1, actual: '1' }],
  },
  {
    name: 'pointer segments with / and ~ are escaped',
    expected: { 'a/b': 1, 'c~d': 1 },
    actual: { 'a/b': 2, 'c~d': 2 },
    volatile: ['/c~0d'],
    diffs: [{ path: '/a~1b', kind: 'changed', expected: 1, actual: 2 }],
  },
  {
    name: 'blank patterns are ignored',
    expected: { a: 1 },
    actual: { a: 2 },
    volatile: ['', '  '],
    diffs: [{ path: '/a', kind: 'changed', expected: 1, actual: 2 }],
  },
  {
    name: 'different scalars at the root',
    expected: 'a',
    actual: 'b',
    diffs: [{ path: '', kind: 'changed', expected: 'a', actual: 'b' }],
  },
];

describe('compare_answers', () => {
  it.each(cases)('$name', ({ expected, actual, volatile, diffs }) => {
    expect(compare_answers(expected, actual, volatile)).toEqual(diffs);
  });
});

describe('text_change', () => {
  const cases: { name: string; expected: string; actual: string; change: ReturnType<typeof text_change> }[] = [
    { name: 'equal texts', expected: 'abc', actual: 'abc', change: null },
    {
      name: 'a word in the middle',
      expected: 'MARK=first;END',
      actual: 'MARK=second;END',
      change: { at: 5, before: 'MARK=', expected: 'first', actual: 'second', after_expected: true, after_actual: true },
    },
    {
      name: 'appended text',
      expected: 'ab',
      actual: 'abcd',
      change: { at: 2, before: 'ab', expected: '', actual: 'cd', after_expected: false, after_actual: false },
    },
    {
      name: 'shortened text',
      expected: 'abcd',
      actual: 'ab',
      change: { at: 2, before: 'ab', expected: 'cd', actual: '', after_expected: false, after_actual: false },
    },
  ];
  it.each(cases)('$name', ({ expected, actual, change }) => {
    expect(text_change(expected, actual)).toEqual(change);
  });

  it('cuts long context and long changes', () => {
    const c = text_change('x'.repeat(100) + 'A'.repeat(100), 'x'.repeat(100) + 'B'.repeat(100), 4, 8);
    expect(c).toEqual({ at: 100, before: 'xxxx', expected: 'AAAAAAAA', actual: 'BBBBBBBB', after_expected: true, after_actual: true });
  });
});
