export declare const long_names: Record<
  'tool' | 'tool_title' | 'field' | 'field_title' | 'prompt' | 'argument' | 'resource' | 'template' | 'answer',
  string
> & { long: (start: string) => string };
export declare const crowd_size: number;
