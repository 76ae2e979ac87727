import { describe, expect, it } from 'vitest';
import { upward_imports } from './check_layers.mjs';

describe('the layer check', () => {
  const cases = [
    { name: 'down a layer', rel: 'mcp/session.ts', text: "import { inbox } from '../lib/inbox';", problems: [] },
    { name: 'within a layer', rel: 'lib/inbox_ends.ts', text: "import type { InboxItem } from './inbox';", problems: [] },
    { name: 'a package', rel: 'lib/store.ts', text: "import { useState } from 'preact/hooks';", problems: [] },
    { name: 'the page imports anything', rel: 'app.tsx', text: "import { session } from './state/session';\nimport './styles.css';", problems: [] },
    {
      name: 'up a layer',
      rel: 'lib/work.ts',
      text: "import { session } from '../mcp/session';",
      problems: ['lib/work.ts imports ../mcp/session: lib/ is below mcp/'],
    },
    {
      name: 'a type import counts',
      rel: 'lib/tasks.ts',
      text: "import type { TaskView } from '../mcp/task_runner';",
      problems: ['lib/tasks.ts imports ../mcp/task_runner: lib/ is below mcp/'],
    },
    {
      name: 'so do a re-export and a dynamic import',
      rel: 'api/http.ts',
      text: "export { x } from '../logic/x';\nconst m = import('../screens/tools');",
      problems: ['api/http.ts imports ../logic/x: api/ is below logic/', 'api/http.ts imports ../screens/tools: api/ is below screens/'],
    },
    {
      name: 'a component imports a screen',
      rel: 'components/inbox.tsx',
      text: "import { run } from '../screens/run_helpers';",
      problems: ['components/inbox.tsx imports ../screens/run_helpers: components/ is below screens/'],
    },
    {
      name: 'a file in no layer',
      rel: 'util/x.ts',
      text: '',
      problems: ['util/x.ts: in no layer (api/, logic/, lib/, mcp/, state/, components/, screens/, or app.tsx and main.tsx)'],
    },
  ];
  it.each(cases)('$name', ({ rel, text, problems }) => expect(upward_imports([{ rel, text }])).toEqual(problems));
});
