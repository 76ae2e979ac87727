import type { AjvJsonSchemaValidator } from '@modelcontextprotocol/sdk/validation/ajv';
import { sdk } from '../mcp/sdk_loader';
import { format_date_time } from '../lib/format';
import { blob_text, is_text_type } from '../logic/blob_text';
import { JsonBlock } from './common';

type Obj = Record<string, unknown>;

// Built on first use: setting up the validator is work the first screen does not need.
let validator: AjvJsonSchemaValidator | undefined;

function data_url(mime: unknown, base64: unknown): string {
  return `data:${typeof mime === 'string' ? mime : 'application/octet-stream'};base64,${typeof base64 === 'string' ? base64 : ''}`;
}

function base64_size(b64: string): number {
  const pad = b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0;
  return Math.floor((b64.length * 3) / 4) - pad;
}

function hex_preview(b64: string, max = 32): string {
  try {
    const bin = atob(b64.slice(0, Math.ceil((max * 4) / 3) + 4));
    return Array.from(bin.slice(0, max), (c) => c.charCodeAt(0).toString(16).padStart(2, '0')).join(' ');
  } catch {
    return '(not valid base64)';
  }
}

/** A content block's annotations (audience, priority, lastModified) as badges, and anything else it declares. */
export function Annotations({ value }: { value: unknown }) {
  if (typeof value !== 'object' || value === null) return null;
  const a = value as Obj;
  const badges: string[] = [];
  if (Array.isArray(a.audience)) badges.push(`for ${a.audience.map(String).join(', ') || 'nobody'}`);
  if (typeof a.priority === 'number') badges.push(`priority ${a.priority}`);
  if (typeof a.lastModified === 'string') badges.push(`modified ${format_date_time(a.lastModified)}`);
  const others = Object.fromEntries(Object.entries(a).filter(([k]) => !['audience', 'priority', 'lastModified'].includes(k)));
  return (
    <span class="annotations" title="annotations">
      {badges.map((b) => (
        <span class="badge annotation">{b}</span>
      ))}
      {Object.keys(others).length > 0 ? <span class="badge annotation">{JSON.stringify(others)}</span> : null}
    </span>
  );
}

/** The _meta of a result or a content block, folded. */
export function MetaView({ meta }: { meta: unknown }) {
  if (meta === undefined || meta === null) return null;
  return (
    <details class="meta-view">
      <summary>
        <code>_meta</code> <span class="muted">{typeof meta === 'object' ? `${Object.keys(meta).length} members` : ''}</span>
      </summary>
      <JsonBlock value={meta} />
    </details>
  );
}

/** One item of resources/read contents, or of an embedded resource. */
export function ResourceContents({ contents }: { contents: Obj }) {
  const mime = typeof contents.mimeType === 'string' ? contents.mimeType : '';
  return (
    <div class="resource-contents">
      <div class="meta">
        <code>{String(contents.uri ?? '')}</code> {mime ? <span class="badge">{mime}</span> : null} <Annotations value={contents.annotations} />
      </div>
      <MetaView meta={contents._meta} />
      {typeof contents.text === 'string' ? (
        <JsonBlock value={contents.text} max_height={360} />
      ) : typeof contents.blob === 'string' ? (
        <BinaryView mime={mime} blob={contents.blob} name={String(contents.uri ?? 'resource')} />
      ) : (
        <JsonBlock value={contents} />
      )}
    </div>
  );
}

function BinaryView({ mime, blob, name }: { mime: string; blob: string; name: string }) {
  const url = data_url(mime, blob);
  const text = is_text_type(mime) ? blob_text(blob) : null;
  if (text !== null)
    return (
      <div class="binary blob-text">
        <JsonBlock value={text} max_height={360} />
        <details>
          <summary class="muted">{base64_size(blob)} bytes, decoded as UTF-8 · hex view</summary>
          <code class="hex">{hex_preview(blob, 256)}</code>{' '}
          <a href={url} download={name.split('/').pop() || 'resource'}>
            download
          </a>
        </details>
      </div>
    );
  return (
    <div class="binary">
      {mime.startsWith('image/') ? <img src={url} alt={name} /> : null}
      {mime.startsWith('audio/') ? <audio controls src={url} /> : null}
      <div class="muted">
        {base64_size(blob)} bytes · <code>{hex_preview(blob)}</code> ·{' '}
        <a href={url} download={name.split('/').pop() || 'resource'}>
          download
        </a>
      </div>
    </div>
  );
}

/** One content block with its annotations and _meta. */
export function ContentItem({ item, on_read }: { item: Obj; on_read?: (uri: string) => void }) {
  const extras = item.annotations !== undefined || item._meta !== undefined;
  if (!extras) return <ContentBody item={item} on_read={on_read} />;
  return (
    <div class="content-with-extras">
      <div class="content-extras">
        <Annotations value={item.annotations} />
      </div>
      <ContentBody item={item} on_read={on_read} />
      <MetaView meta={item._meta} />
    </div>
  );
}

function ContentBody({ item, on_read }: { item: Obj; on_read?: (uri: string) => void }) {
  switch (item.type) {
    case 'text':
      return (
        <div class="content content-text">
          <span class="badge">text</span>
          <JsonBlock value={String(item.text ?? '')} max_height={400} />
        </div>
      );
    case 'image':
      return (
        <div class="content content-image">
          <span class="badge">image {String(item.mimeType ?? '')}</span>
          <img src={data_url(item.mimeType, item.data)} alt="image content" />
        </div>
      );
    case 'audio':
      return (
        <div class="content content-audio">
          <span class="badge">audio {String(item.mimeType ?? '')}</span>
          <audio controls src={data_url(item.mimeType, item.data)} />
        </div>
      );
    case 'resource':
      return (
        <div class="content content-resource">
          <span class="badge">embedded resource</span>
          <ResourceContents contents={(item.resource as Obj) ?? {}} />
        </div>
      );
    case 'resource_link':
      return (
        <div class="content content-link">
          <span class="badge">resource link</span> <strong>{String(item.name ?? '')}</strong> <code>{String(item.uri ?? '')}</code>
          {item.mimeType ? (
            <>
              {' '}
              <span class="badge">{String(item.mimeType)}</span>
            </>
          ) : null}
          {item.description ? <div class="muted">{String(item.description)}</div> : null}
          {on_read && typeof item.uri === 'string' ? (
            <button type="button" class="small" onClick={() => on_read(item.uri as string)}>
              Read
            </button>
          ) : null}
        </div>
      );
    default:
      return (
        <div class="content">
          <span class="badge">{String(item.type ?? 'unknown')}</span>
          <JsonBlock value={item} />
        </div>
      );
  }
}

export function StructuredContent({ value, schema }: { value: unknown; schema?: unknown }) {
  let check: { valid: boolean; message?: string } | null = null;
  if (schema && typeof schema === 'object') {
    try {
      validator ??= new (sdk().AjvJsonSchemaValidator)();
      const r = validator.getValidator(schema as never)(value);
      check = r.valid ? { valid: true } : { valid: false, message: r.errorMessage };
    } catch (e) {
      check = { valid: false, message: `output schema cannot be used: ${(e as Error).message}` };
    }
  }
  return (
    <div class="content content-structured">
      <span class="badge">structuredContent</span>{' '}
      {check === null ? (
        <span class="muted">the tool declares no output schema</span>
      ) : check.valid ? (
        <span class="ok">matches the output schema</span>
      ) : (
        <span class="bad">does not match the output schema: {check.message}</span>
      )}
      <JsonBlock value={value} />
    </div>
  );
}

/** A tools/call result: every content item, structured content checked against the output schema, isError. */
export function ToolResult({ result, output_schema, on_read }: { result: Obj; output_schema?: unknown; on_read?: (uri: string) => void }) {
  const content = Array.isArray(result.content) ? (result.content as Obj[]) : [];
  return (
    <div class="tool-result">
      {result.isError === true ? <div class="error">The tool reported an error (isError: true).</div> : <div class="ok">The tool answered.</div>}
      <MetaView meta={result._meta} />
      {content.map((item) => (
        <ContentItem item={item} on_read={on_read} />
      ))}
      {result.structuredContent !== undefined ? (
        <StructuredContent value={result.structuredContent} schema={output_schema} />
      ) : output_schema ? (
        <div class="bad">The tool declares an output schema but sent no structuredContent.</div>
      ) : null}
    </div>
  );
}

/** A conversation (a prompt's messages, a sampling request's messages): each message's role and content blocks. */
export function MessagesView({ messages, on_read }: { messages: unknown; on_read?: (uri: string) => void }) {
  const list = Array.isArray(messages) ? (messages as Obj[]) : [];
  if (list.length === 0) return <p class="muted">No messages.</p>;
  return (
    <ol class="messages">
      {list.map((m) => {
        const blocks = Array.isArray(m.content) ? (m.content as Obj[]) : m.content && typeof m.content === 'object' ? [m.content as Obj] : [];
        return (
          <li class={`message role-${String(m.role ?? 'unknown')}`}>
            <div class="message-role">{String(m.role ?? '(no role)')}</div>
            {blocks.map((b) => (
              <ContentItem item={b} on_read={on_read} />
            ))}
          </li>
        );
      })}
    </ol>
  );
}
