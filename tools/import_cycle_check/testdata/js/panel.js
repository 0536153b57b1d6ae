import { NAMES } from './base.js';
import { renderView } from './view.js';
export function openPanel() { return NAMES; }
