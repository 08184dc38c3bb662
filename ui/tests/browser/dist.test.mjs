// The build's output is exactly what the host embeds.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { join, relative } from "node:path";
import { distDir } from "./harness.mjs";

async function files(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...(await files(path)));
    else out.push(relative(distDir, path));
  }
  return out.sort();
}

// Reads the axis tags of a TrueType font's fvar table.
function variationAxes(font) {
  assert.equal(font.readUInt32BE(0), 0x00010000, "a TrueType outline font");
  const tables = font.readUInt16BE(4);
  for (let i = 0; i < tables; i += 1) {
    const record = 12 + i * 16;
    if (font.toString("latin1", record, record + 4) !== "fvar") continue;
    const at = font.readUInt32BE(record + 8);
    const axesOffset = font.readUInt16BE(at + 4);
    const count = font.readUInt16BE(at + 8);
    const size = font.readUInt16BE(at + 10);
    const axes = [];
    for (let a = 0; a < count; a += 1) {
      const axis = at + axesOffset + a * size;
      axes.push({
        tag: font.toString("latin1", axis, axis + 4),
        min: font.readInt32BE(axis + 4) / 65536,
        max: font.readInt32BE(axis + 12) / 65536,
      });
    }
    return axes;
  }
  return [];
}

test("the build writes exactly the eight embedded files", async () => {
  const names = await files(distDir);
  const hash = "[A-Za-z0-9_-]{8}";
  const expected = [
    new RegExp(`^assets/BricolageGrotesque-Variable-${hash}\\.ttf$`),
    new RegExp(`^assets/Figtree-Variable-${hash}\\.ttf$`),
    new RegExp(`^assets/index-${hash}\\.css$`),
    new RegExp(`^assets/index-${hash}\\.js$`),
    /^index\.html$/,
    /^licenses\/OFL-BricolageGrotesque\.txt$/,
    /^licenses\/OFL-Figtree\.txt$/,
    /^palvatrenook\.svg$/,
  ];
  assert.equal(names.length, 8, names.join(", "));
  for (const pattern of expected) {
    assert.equal(names.filter((name) => pattern.test(name)).length, 1, `${pattern} in ${names.join(", ")}`);
  }
});

test("the fonts are variable TrueType fonts with their axes", async () => {
  const names = await files(distDir);
  const axesOf = async (prefix) => variationAxes(await readFile(join(distDir, names.find((n) => n.startsWith(prefix)))));
  assert.deepEqual(await axesOf("assets/Figtree-Variable-"), [{ tag: "wght", min: 300, max: 900 }]);
  const bricolage = await axesOf("assets/BricolageGrotesque-Variable-");
  assert.deepEqual(
    bricolage.map((a) => a.tag).sort(),
    ["opsz", "wdth", "wght"],
  );
  assert.deepEqual(bricolage.find((a) => a.tag === "wght"), { tag: "wght", min: 200, max: 800 });
  assert.deepEqual(bricolage.find((a) => a.tag === "opsz"), { tag: "opsz", min: 12, max: 96 });
  assert.deepEqual(bricolage.find((a) => a.tag === "wdth"), { tag: "wdth", min: 75, max: 100 });
});

test("the stylesheet declares both fonts and refers to their built names", async () => {
  const names = await files(distDir);
  const css = await readFile(join(distDir, names.find((n) => n.endsWith(".css"))), "utf8");
  const figtree = names.find((n) => n.includes("Figtree")).replace("assets/", "");
  const bricolage = names.find((n) => n.includes("Bricolage")).replace("assets/", "");
  assert.ok(css.includes(figtree) && css.includes(bricolage));
  assert.match(css, /font-family:\s*"?Figtree"?;[^}]*font-weight:\s*300 900/);
  assert.match(css, /font-display:\s*swap/);
});
