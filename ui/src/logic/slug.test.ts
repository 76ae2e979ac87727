import { describe, expect, it } from 'vitest';
import { safe_slug } from './slug';

describe('safe_slug', () => {
  const cases: [string, string][] = [
    ['My Test #1', 'my-test-1'],
    ['__init__', 'init'],
    ['a - b', 'a-b'],
    ['a_-b', 'a_b'],
    ['a-_b', 'a-b'],
    ['x--y', 'x-y'],
    ['Ünïcode', 'ncode'],
    ['!!!', 'untitled'],
    ['', 'untitled'],
    ['tab\there', 'tab-here'],
    ['A'.repeat(70), 'a'.repeat(64)],
    ['b'.repeat(64) + '-x', 'b'.repeat(64)],
    ['a'.repeat(63) + '-bc', 'a'.repeat(63)],
    ['login-flow', 'login-flow'],
  ];
  it.each(cases)('%j -> %j', (input, slug) => {
    expect(safe_slug(input)).toBe(slug);
  });
});
