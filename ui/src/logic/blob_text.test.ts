import { describe, expect, it } from 'vitest';
import { blob_text, is_text_type } from './blob_text';

describe('text blobs', () => {
  const types: [string, boolean][] = [
    ['text/plain', true],
    ['text/csv; charset=utf-8', true],
    ['application/json', true],
    ['application/problem+json', true],
    ['application/xml', true],
    ['image/svg+xml', true],
    ['application/octet-stream', false],
    ['image/png', false],
    ['', false],
  ];
  it.each(types)('%s is text: %s', (mime, text) => expect(is_text_type(mime)).toBe(text));

  it('decodes UTF-8, and gives up on bytes that are not UTF-8 or not base64', () => {
    expect(blob_text(btoa(String.fromCharCode(...new TextEncoder().encode('héllo ✓'))))).toBe('héllo ✓');
    expect(blob_text(btoa('\xff\xfe'))).toBeNull();
    expect(blob_text('not base64!')).toBeNull();
  });
});
