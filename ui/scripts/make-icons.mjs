// Draws the bundle icons from the logo. Run by hand when the logo changes
// (needs rsvg-convert from librsvg2-bin); the results are committed under
// config/icons/. ICNS and ICO hold PNG images, which both formats allow.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const uiDir = join(dirname(fileURLToPath(import.meta.url)), "..");
const logo = join(uiDir, "src", "look", "palvatrenook.svg");
const iconsDir = join(uiDir, "..", "config", "icons");

function png(size) {
  return execFileSync("rsvg-convert", ["--width", String(size), "--height", String(size), "--format", "png", logo]);
}

function icns(entries) {
  const chunks = entries.map(([type, data]) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, "ascii");
    head.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([head, data]);
  });
  const body = Buffer.concat(chunks);
  const head = Buffer.alloc(8);
  head.write("icns", 0, "ascii");
  head.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([head, body]);
}

function ico(images) {
  const header = Buffer.alloc(6);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  const directory = Buffer.alloc(16 * images.length);
  let offset = header.length + directory.length;
  images.forEach(([size, data], i) => {
    const at = i * 16;
    directory.writeUInt8(size >= 256 ? 0 : size, at);
    directory.writeUInt8(size >= 256 ? 0 : size, at + 1);
    directory.writeUInt8(0, at + 2);
    directory.writeUInt8(0, at + 3);
    directory.writeUInt16LE(1, at + 4);
    directory.writeUInt16LE(32, at + 6);
    directory.writeUInt32LE(data.length, at + 8);
    directory.writeUInt32LE(offset, at + 12);
    offset += data.length;
  });
  return Buffer.concat([header, directory, ...images.map(([, data]) => data)]);
}

mkdirSync(iconsDir, { recursive: true });
const sizes = Object.fromEntries([16, 32, 48, 64, 128, 256, 512].map((s) => [s, png(s)]));
writeFileSync(join(iconsDir, "32x32.png"), sizes[32]);
writeFileSync(join(iconsDir, "128x128.png"), sizes[128]);
writeFileSync(join(iconsDir, "128x128@2x.png"), sizes[256]);
writeFileSync(
  join(iconsDir, "icon.icns"),
  icns([
    ["icp4", sizes[16]],
    ["icp5", sizes[32]],
    ["ic07", sizes[128]],
    ["ic08", sizes[256]],
    ["ic09", sizes[512]],
  ]),
);
writeFileSync(
  join(iconsDir, "icon.ico"),
  ico([16, 32, 48, 64, 128, 256].map((s) => [s, sizes[s]])),
);
