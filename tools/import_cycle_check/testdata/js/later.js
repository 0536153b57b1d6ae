import { NAMES } from './base.js';
export const url = 'http://example.invalid/view.js';
export { renderView } from './view.js';
