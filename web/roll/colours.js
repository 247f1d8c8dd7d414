// Colours of n tracks, as far apart as they can be: hues spread evenly
// around the circle, in up to three lightnesses once there are more tracks
// than a dozen hues tell apart; tracks next to each other get hues far
// apart. lightness: the middle lightness (%), higher on a dark background.
export function trackColours(n, lightness) {
  const levels = n <= 12 ? 1 : n <= 24 ? 2 : 3;
  const hues = Math.max(1, Math.ceil(n / levels));
  let stride = Math.max(1, Math.round(hues * 0.38));
  const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b));
  while (gcd(stride, hues) !== 1) ++stride;
  const shades = levels === 1 ? [0] : levels === 2 ? [-8, 10] : [-13, 0, 13];
  const out = [];
  for (let i = 0; i < n; ++i) {
    const hue = (((i % hues) * stride) % hues) * 360 / hues;
    out.push('hsl(' + (hue + 8).toFixed(1) + ' 72% ' + (lightness + shades[Math.floor(i / hues)]) + '%)');
  }
  return out;
}
