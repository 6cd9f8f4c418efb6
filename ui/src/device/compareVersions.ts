// The one rule for comparing firmware version texts: dot-separated whole numbers, compared place by
// place, so "0.10" is above "0.5" and "1", "1.0" and "1.0.0" are equal.

/** The leading base-10 integer of a piece (white space and a sign allowed before it), else 0. */
function leadingInteger(piece: string): number {
  const match = /^\s*([+-]?\d+)/.exec(piece);
  return match ? Number.parseInt(match[1], 10) : 0;
}

/** -1, 0 or 1 as `a` is below, equal to or above `b`. */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const left = a.split('.').map(leadingInteger);
  const right = b.split('.').map(leadingInteger);
  const length = Math.max(left.length, right.length);
  for (let i = 0; i < length; i++) {
    const x = left[i] ?? 0;
    const y = right[i] ?? 0;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}
