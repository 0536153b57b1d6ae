export function older() { return import('./boot.js'); }
