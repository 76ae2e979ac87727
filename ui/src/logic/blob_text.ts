// A resource blob whose media type is text is shown as its text; the bytes stay one click away.

/** Media types whose bytes are text: text/*, JSON and XML (also the +json and +xml kinds). */
export function is_text_type(mime: string): boolean {
  const m = mime.toLowerCase().split(';')[0].trim();
  return m.startsWith('text/') || /^application\/(json|xml|javascript|ecmascript|x-yaml|yaml|toml|x-www-form-urlencoded)$/.test(m) || /\+(json|xml)$/.test(m);
}

/** The UTF-8 text of a base64 blob, or none when it is not valid base64 or not valid UTF-8. */
export function blob_text(b64: string): string | null {
  try {
    const bin = atob(b64);
    const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}
