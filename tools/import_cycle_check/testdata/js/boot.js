import './older.js';
import { url } from './later.js';
