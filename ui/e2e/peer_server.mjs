// A small MCP server of the browser tests' own, on the official SDK, for what the reference server
// does only on its standalone stream (which the proxy does not carry): its tools send their
// list_changed notification and their roots/list request on the answer stream of the tool call.
// It also has a trigger-sampling-request whose sampling request differs from the reference
// server's, for replays that must see a changed server request, and a tool whose answer carries
// _meta.
// Listens on 127.0.0.1 and a free port; prints "listening at http://127.0.0.1:N/mcp".
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import {
  CallToolRequestSchema,
  CreateMessageResultSchema,
  GetPromptRequestSchema,
  ListPromptsRequestSchema,
  ListResourcesRequestSchema,
  ListResourceTemplatesRequestSchema,
  ListRootsResultSchema,
  ListToolsRequestSchema,
  ReadResourceRequestSchema,
  ResultSchema,
} from '@modelcontextprotocol/sdk/types.js';
import { crowd_size, long_names } from './crowd_names.mjs';

const base_tools = [
  {
    name: 'add-tool',
    description: 'Adds a tool to the list and says so with notifications/tools/list_changed on this call',
    inputSchema: { type: 'object', properties: {} },
  },
  { name: 'ask-roots', description: 'Asks the client for its roots during this call and answers them', inputSchema: { type: 'object', properties: {} } },
  {
    name: 'ask-client',
    description: 'Sends the client a request of the given method during this call and answers what it got',
    inputSchema: { type: 'object', properties: { method: { type: 'string' } }, required: ['method'] },
  },
  {
    name: 'with-meta',
    title: 'With _meta',
    description: 'Answers with _meta on the result and on its content block',
    inputSchema: { type: 'object', properties: {} },
    annotations: { destructiveHint: true, openWorldHint: false },
  },
  {
    name: 'echo-answers',
    description: 'Asks the client for a form elicitation, a sampling reply and its roots during this call, and answers with the text of each answer as it came',
    inputSchema: { type: 'object', properties: {} },
  },
  {
    name: 'sample-with-timeout',
    description: 'Asks the client for an LLM reply and gives up after timeoutMs, cancelling its request (the first request of a session has id 0)',
    inputSchema: { type: 'object', properties: { timeoutMs: { type: 'number', default: 2000 } } },
  },
  {
    name: 'trigger-sampling-request',
    description: 'Asks the client for an LLM reply, with a system prompt of its own',
    inputSchema: { type: 'object', properties: { prompt: { type: 'string' }, maxTokens: { type: 'number', default: 100 } }, required: ['prompt'] },
  },
];

function make_server() {
  const added = [];
  const server = new Server({ name: 'vireon-test-peer', version: '1.0.0' }, { capabilities: { tools: { listChanged: true } } });
  server.setRequestHandler(ListToolsRequestSchema, () => ({ tools: [...base_tools, ...added] }));
  server.setRequestHandler(CallToolRequestSchema, async (request, extra) => {
    const { name, arguments: args = {} } = request.params;
    if (name === 'add-tool') {
      const tool = { name: `added-${added.length + 1}`, description: 'A tool added while connected', inputSchema: { type: 'object', properties: {} } };
      added.push(tool);
      await extra.sendNotification({ method: 'notifications/tools/list_changed' });
      return { content: [{ type: 'text', text: `added ${tool.name}` }] };
    }
    if (name === 'with-meta') {
      return { content: [{ type: 'text', text: 'see the _meta', _meta: { 'vireon.test/block': 1 } }], _meta: { 'vireon.test/result': 'kept' } };
    }
    if (name === 'ask-roots') {
      const r = await extra.sendRequest({ method: 'roots/list' }, ListRootsResultSchema);
      return { content: [{ type: 'text', text: `roots: ${JSON.stringify(r.roots)}` }] };
    }
    if (name === 'ask-client') {
      try {
        const r = await extra.sendRequest({ method: args.method }, ResultSchema);
        return { content: [{ type: 'text', text: `answered: ${JSON.stringify(r)}` }] };
      } catch (e) {
        return { content: [{ type: 'text', text: `refused: ${e.code} ${e.message}` }] };
      }
    }
    if (name === 'echo-answers') {
      // ResultSchema keeps the members of each answer in the order they came in.
      const asked = [
        {
          method: 'elicitation/create',
          params: {
            message: 'Tell the echo server about yourself',
            requestedSchema: {
              type: 'object',
              properties: {
                name: { type: 'string' },
                check: { type: 'boolean' },
                firstLine: { type: 'string', default: 'It was a dark and stormy night.' },
                integer: { type: 'integer', default: 42 },
              },
              required: ['name'],
            },
          },
        },
        { method: 'sampling/createMessage', params: { messages: [{ role: 'user', content: { type: 'text', text: 'Say something to echo' } }], maxTokens: 20 } },
        { method: 'roots/list' },
      ];
      const lines = [];
      for (const r of asked) lines.push(`${r.method}: ${JSON.stringify(await extra.sendRequest(r, ResultSchema))}`);
      return { content: [{ type: 'text', text: lines.join('\n') }] };
    }
    if (name === 'sample-with-timeout') {
      const timeout = args.timeoutMs ?? 2000;
      try {
        const r = await extra.sendRequest(
          {
            method: 'sampling/createMessage',
            params: { messages: [{ role: 'user', content: { type: 'text', text: 'Answer within the time-out' } }], maxTokens: 10 },
          },
          ResultSchema,
          { timeout },
        );
        return { content: [{ type: 'text', text: `answered: ${JSON.stringify(r)}` }] };
      } catch (e) {
        return { content: [{ type: 'text', text: `gave up: ${e.message}` }] };
      }
    }
    if (name === 'trigger-sampling-request') {
      const request = {
        method: 'sampling/createMessage',
        params: {
          messages: [{ role: 'user', content: { type: 'text', text: `Resource trigger-sampling-request context: ${args.prompt}` } }],
          systemPrompt: 'You are a changed test server.',
          maxTokens: args.maxTokens ?? 100,
          temperature: 0.7,
        },
      };
      const result = await extra.sendRequest(request, CreateMessageResultSchema).catch((e) => {
        // What the client answered instead of a reply, for the tests to read.
        process.stdout.write(`sampling request refused: ${e.code} ${e.message}\n`);
        throw e;
      });
      return { content: [{ type: 'text', text: `LLM sampling result: \n${JSON.stringify(result, null, 2)}` }] };
    }
    if (added.some((t) => t.name === name)) return { content: [{ type: 'text', text: `${name} ran` }] };
    return { content: [{ type: 'text', text: `unknown tool ${name}` }], isError: true };
  });
  return server;
}

// At /crowd instead of /mcp: a server of many tools and of names 120 characters long without a
// space (tools, an input field, prompts and their arguments, resources, templates, an elicitation
// field), and a tool whose answer is as large as asked.
const { long } = long_names;

function make_crowd_server() {
  const tools = [
    {
      name: long_names.tool,
      title: long_names.tool_title,
      description: `Asks for one field with a long name. ${'A description that goes on. '.repeat(12)}`,
      inputSchema: { type: 'object', properties: { [long_names.field]: { type: 'string', title: long_names.field_title } } },
    },
    {
      name: 'forty-fields',
      description: 'A tool with 40 input fields',
      inputSchema: {
        type: 'object',
        properties: Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`field_${i + 1}`, { type: 'string', description: `Field number ${i + 1}` }])),
      },
    },
    {
      name: 'big-result',
      description: 'Answers with a text of `size` characters, headed by the number of the call',
      inputSchema: { type: 'object', properties: { size: { type: 'number', default: 100000 } } },
    },
  ];
  for (let i = tools.length + 1; i <= crowd_size; i++)
    tools.push({
      name: `crowd-tool-${String(i).padStart(3, '0')}`,
      description: `Tool number ${i} of the crowd`,
      inputSchema: { type: 'object', properties: {} },
    });
  let calls = 0;
  const server = new Server({ name: 'vireon-test-crowd', version: '1.0.0' }, { capabilities: { tools: {}, prompts: {}, resources: {} } });
  server.setRequestHandler(ListToolsRequestSchema, () => ({ tools }));
  server.setRequestHandler(CallToolRequestSchema, async (request, extra) => {
    const { name, arguments: args = {} } = request.params;
    if (name === 'big-result') {
      calls += 1;
      const head = `call ${calls}: `;
      return { content: [{ type: 'text', text: head + 'x'.repeat(Math.max(0, (args.size ?? 100000) - head.length)) }] };
    }
    if (name === long_names.tool) {
      const r = await extra.sendRequest(
        {
          method: 'elicitation/create',
          params: {
            message: `${long('A_question_without_a_space')} ?`,
            requestedSchema: { type: 'object', properties: { [long_names.answer]: { type: 'string' } } },
          },
        },
        ResultSchema,
      );
      return { content: [{ type: 'text', text: `answered ${JSON.stringify(r)}` }] };
    }
    return { content: [{ type: 'text', text: `${name} ran` }] };
  });
  const prompts = [
    { name: long_names.prompt, description: 'A prompt with a long name', arguments: [{ name: long_names.argument, required: true }] },
    { name: 'short-prompt', description: 'A prompt with a short name' },
  ];
  server.setRequestHandler(ListPromptsRequestSchema, () => ({ prompts }));
  server.setRequestHandler(GetPromptRequestSchema, (request) => ({
    messages: [{ role: 'user', content: { type: 'text', text: `prompt ${request.params.name}` } }],
  }));
  const resource_uri = `demo://crowd/${long('a_resource_path_that_goes_on')}`;
  server.setRequestHandler(ListResourcesRequestSchema, () => ({ resources: [{ uri: resource_uri, name: long_names.resource, mimeType: 'text/plain' }] }));
  server.setRequestHandler(ListResourceTemplatesRequestSchema, () => ({
    resourceTemplates: [{ uriTemplate: `demo://crowd/${long('a_template_path')}/{${long('a_variable')}}`, name: long_names.template }],
  }));
  server.setRequestHandler(ReadResourceRequestSchema, (request) => ({
    contents: [{ uri: request.params.uri, mimeType: 'text/plain', text: 'crowd resource' }],
  }));
  return server;
}

const sessions = new Map();

async function read_json(req) {
  let body = '';
  for await (const chunk of req) body += chunk;
  return body === '' ? undefined : JSON.parse(body);
}

const listener = http.createServer(async (req, res) => {
  try {
    const id = req.headers['mcp-session-id'];
    if (req.method === 'POST' && id === undefined) {
      const transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        onsessioninitialized: (sid) => sessions.set(sid, transport),
      });
      transport.onclose = () => transport.sessionId && sessions.delete(transport.sessionId);
      await (new URL(req.url ?? '/', 'http://peer').pathname === '/crowd' ? make_crowd_server() : make_server()).connect(transport);
      await transport.handleRequest(req, res, await read_json(req));
      return;
    }
    const transport = sessions.get(id);
    if (!transport) {
      res
        .writeHead(404, { 'content-type': 'application/json' })
        .end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32001, message: 'Session not found' }, id: null }));
      return;
    }
    await transport.handleRequest(req, res, req.method === 'POST' ? await read_json(req) : undefined);
  } catch (e) {
    if (!res.headersSent) res.writeHead(500).end(String(e));
  }
});

listener.listen(0, '127.0.0.1', () => process.stdout.write(`listening at http://127.0.0.1:${listener.address().port}/mcp\n`));
process.on('SIGINT', () => {
  listener.closeAllConnections();
  listener.close(() => process.exit(0));
});
