import {
  refresh,
} from './shell.js';
// import { later } from './later.js';
/* import { older } from './older.js'; */
export function renderView() { return refresh(); }
