// Where the page runs, beside the API layer's Linux flag: one row is live only on Windows.
export const windows = typeof navigator !== 'undefined' && navigator.userAgent.includes('Windows');
