// The accent colour of the media artwork: a saturation-weighted mean of a 24 x 24 copy,
// brightened so that tints stay visible on black.

export const ACCENT_SAMPLE_SIZE = 24;

// RGBA bytes, as a canvas gives them; alpha is ignored. Returns "r g b" or null.
export function extractAccent(pixels: ArrayLike<number>): string | null {
  let r = 0;
  let g = 0;
  let b = 0;
  let total = 0;
  for (let i = 0; i + 2 < pixels.length; i += 4) {
    const pr = pixels[i];
    const pg = pixels[i + 1];
    const pb = pixels[i + 2];
    const max = Math.max(pr, pg, pb);
    const min = Math.min(pr, pg, pb);
    const s = max === 0 ? 0 : (max - min) / max;
    // Dark pixels barely count: their hue is mostly noise.
    const w = s * s * (max > 40 ? 1 : 0.05) + 0.002;
    r += w * pr;
    g += w * pg;
    b += w * pb;
    total += w;
  }
  if (total === 0) return null;
  const mean = [r / total, g / total, b / total];
  const peak = Math.max(...mean, 1);
  const factor = peak < 200 ? 200 / peak : 1;
  return mean.map((c) => Math.round(Math.min(255, c * factor))).join(' ');
}

export type ImageLoader = (url: string) => Promise<ArrayLike<number> | null>;

// Draws the image at the sample size and reads its pixels; null when the browser can't.
export const loadPixels: ImageLoader = (url) =>
  new Promise((resolve) => {
    const image = new Image();
    image.crossOrigin = 'anonymous';
    image.onload = () => {
      try {
        const canvas = document.createElement('canvas');
        canvas.width = ACCENT_SAMPLE_SIZE;
        canvas.height = ACCENT_SAMPLE_SIZE;
        const context = canvas.getContext('2d', { willReadFrequently: true });
        if (!context) return resolve(null);
        context.drawImage(image, 0, 0, ACCENT_SAMPLE_SIZE, ACCENT_SAMPLE_SIZE);
        resolve(context.getImageData(0, 0, ACCENT_SAMPLE_SIZE, ACCENT_SAMPLE_SIZE).data);
      } catch {
        resolve(null);
      }
    };
    image.onerror = () => resolve(null);
    image.src = url;
  });

// One result per artwork for the page's life, a failed load included.
export function createAccentCache(load: ImageLoader = loadPixels) {
  const known = new Map<string, string | null>();
  return {
    peek(url: string): string | null | undefined {
      return known.get(url);
    },
    async get(url: string): Promise<string | null> {
      if (known.has(url)) return known.get(url) ?? null;
      const pixels = await load(url).catch(() => null);
      let accent: string | null = null;
      try {
        accent = pixels === null ? null : extractAccent(pixels);
      } catch {
        accent = null;
      }
      known.set(url, accent);
      return accent;
    },
  };
}
