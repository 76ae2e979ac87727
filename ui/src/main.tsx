import { render } from 'preact';
import { App } from './app';
import { load_sdk } from './mcp/sdk_loader';
import './styles.css';

render(<App />, document.getElementById('root')!);
// The SDK loads once the first screen has been painted (a frame, then the next task).
requestAnimationFrame(() => setTimeout(() => void load_sdk(), 0));
