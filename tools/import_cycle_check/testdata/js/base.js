// The bottom: imported by all, imports nothing.
export const NAMES = {};
