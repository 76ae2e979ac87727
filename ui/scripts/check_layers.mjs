// Checks that every import under src/ runs down the layers, never up. From the bottom: api/,
// logic/, lib/, then mcp/, state/, components/, screens/, and the page itself (app.tsx, main.tsx).
// A file may import one of its own layer or of a layer below. Exits 1 and names each import
// that runs back up; a file in a folder of no layer is a failure too (say where it belongs).
import fs from 'node:fs';
import path from 'node:path';

export const layers = ['api', 'logic', 'lib', 'mcp', 'state', 'components', 'screens', 'page'];
const page_files = new Set(['app.tsx', 'main.tsx']);

/** The layer of a path relative to src/, or undefined when it has none. */
export function layer_of(rel) {
  const parts = rel.split('/');
  if (parts.length === 1) return page_files.has(parts[0]) ? 'page' : rel.endsWith('.d.ts') ? 'types' : undefined;
  return layers.includes(parts[0]) ? parts[0] : undefined;
}

// import … from '…', export … from '…', import '…', import('…'): the relative ones.
const import_pattern = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"](\.{1,2}\/[^'"]+)['"]/g;

/** The relative imports of one file's text. */
export function imports_of(text) {
  return [...text.matchAll(import_pattern)].map((m) => m[1]);
}

/** The imports of `files` (paths relative to src/, with their text) that run back up, as sentences. */
export function upward_imports(files) {
  const problems = [];
  for (const { rel, text } of files) {
    const own = layer_of(rel);
    if (own === undefined) {
      problems.push(`${rel}: in no layer (${layers.slice(0, -1).join('/, ')}/, or app.tsx and main.tsx)`);
      continue;
    }
    if (own === 'types') continue;
    for (const spec of imports_of(text)) {
      const target = path.posix.normalize(path.posix.join(path.posix.dirname(rel), spec));
      const theirs = layer_of(target);
      if (theirs === undefined || theirs === 'types') continue;
      if (layers.indexOf(theirs) > layers.indexOf(own)) problems.push(`${rel} imports ${spec}: ${own}/ is below ${theirs}/`);
    }
  }
  return problems;
}

function source_files(src) {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, e.name);
      if (e.isDirectory()) walk(full);
      else if (/\.(ts|tsx|mts|mjs|js)$/.test(e.name))
        out.push({ rel: path.relative(src, full).split(path.sep).join('/'), text: fs.readFileSync(full, 'utf8') });
    }
  };
  walk(src);
  return out;
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const src = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', 'src');
  const files = source_files(src);
  const problems = upward_imports(files);
  for (const p of problems) console.error(p);
  console.log(`${files.length} files under src/: ${problems.length === 0 ? 'every import runs down the layers' : `${problems.length} import(s) run back up`}`);
  process.exit(problems.length === 0 ? 0 : 1);
}
