import { NAMES } from './base.js';
import { openPanel } from './panel.js';
export function refresh() { return NAMES; }
