// Reads the PNG pictures boxkit writes (palette or RGB, 8 bits or fewer a sample) into RGB
// pixels, with node's zlib: enough to compare them with what the package and the page draw.
import { inflateSync } from 'node:zlib';

export function decodePng(bytes) {
  const b = Buffer.from(bytes);
  if (b.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let width = 0, height = 0, depth = 0, type = 0, palette = null;
  const idat = [];
  for (let k = 8; k < b.length;) {
    const n = b.readUInt32BE(k), t = b.toString('latin1', k + 4, k + 8), data = b.subarray(k + 8, k + 8 + n);
    if (t === 'IHDR') { width = data.readUInt32BE(0); height = data.readUInt32BE(4); depth = data[8]; type = data[9]; }
    if (t === 'PLTE') palette = data;
    if (t === 'IDAT') idat.push(data);
    k += 12 + n;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
  const bitsPerPixel = channels * depth;
  const stride = Math.ceil((width * bitsPerPixel) / 8);
  const bpp = Math.max(1, bitsPerPixel >> 3);
  const raw = inflateSync(Buffer.concat(idat));
  const rows = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : new Uint8Array(stride);
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? out[x - bpp] : 0, c = x >= bpp ? up[x - bpp] : 0, u = up[x];
      let p;
      switch (filter) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = u; break;
        case 3: p = (a + u) >> 1; break;
        case 4: {
          const e = a + u - c, pa = Math.abs(e - a), pb = Math.abs(e - u), pc = Math.abs(e - c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? u : c;
          break;
        }
        default: throw new Error(`PNG filter ${filter}`);
      }
      out[x] = (line[x] + p) & 0xff;
    }
  }
  const rgb = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const o = 3 * (y * width + x);
      if (type === 3) {
        const bit = x * depth, byte = rows[y * stride + (bit >> 3)];
        const index = (byte >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        rgb[o] = palette[3 * index]; rgb[o + 1] = palette[3 * index + 1]; rgb[o + 2] = palette[3 * index + 2];
      } else if (type === 2 || type === 6) {
        const s = y * stride + x * channels;
        rgb[o] = rows[s]; rgb[o + 1] = rows[s + 1]; rgb[o + 2] = rows[s + 2];
      } else {
        throw new Error(`PNG colour type ${type}`);
      }
    }
  }
  return { width, height, rgb };
}

// The first pixel at which two RGB images differ, as text; null when they are the same.
export function firstDifference(a, b, width) {
  if (a.length !== b.length) return `sizes ${a.length} and ${b.length}`;
  for (let k = 0; k < a.length; ++k) {
    if (a[k] !== b[k]) {
      const p = Math.floor(k / 3);
      return `pixel (${p % width}, ${Math.floor(p / width)}): ${a.slice(3 * p, 3 * p + 3)} against ${b.slice(3 * p, 3 * p + 3)}`;
    }
  }
  return null;
}
