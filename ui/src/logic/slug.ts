// File-name form of a user-given name, the same rule the server applies to
// saved tests and run results: lower-case ASCII letters and digits, single
// '-' or '_' separators, at most 64 bytes, "untitled" when nothing is left.
const max_slug_bytes = 64;

function trim_separators(text: string): string {
  return text.replace(/[-_]+$/, '');
}

export function safe_slug(text: string): string {
  let out = '';
  let mark = false;
  for (const ch of text) {
    const c = ch >= 'A' && ch <= 'Z' ? ch.toLowerCase() : ch;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
      mark = false;
    } else if (c === '-' || c === '_') {
      if (out !== '' && !mark) {
        out += c;
        mark = true;
      }
    } else if (c === ' ' || c === '\t' || c === '\n' || c === '\f' || c === '\r') {
      if (out !== '' && !mark) {
        out += '-';
        mark = true;
      }
    }
  }
  out = trim_separators(out);
  if (out === '') return 'untitled';
  if (out.length > max_slug_bytes) out = trim_separators(out.slice(0, max_slug_bytes));
  return out;
}
