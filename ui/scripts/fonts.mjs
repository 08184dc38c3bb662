// Turns the packaged WOFF2 fonts into the TrueType files the page embeds and
// copies their OFL licence texts. The output is a pure function of the pinned
// font packages, so repeated builds give the same bytes and the same hashes.
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const wawoff2 = require("wawoff2");

const uiDir = join(dirname(fileURLToPath(import.meta.url)), "..");
const modules = join(uiDir, "node_modules", "@fontsource-variable");
const generated = join(uiDir, "generated");

const fonts = [
  {
    source: join(modules, "figtree", "files", "figtree-latin-wght-normal.woff2"),
    ttf: "Figtree-Variable.ttf",
    licence: join(modules, "figtree", "LICENSE"),
    licenceName: "OFL-Figtree.txt",
  },
  {
    source: join(modules, "bricolage-grotesque", "files", "bricolage-grotesque-latin-standard-normal.woff2"),
    ttf: "BricolageGrotesque-Variable.ttf",
    licence: join(modules, "bricolage-grotesque", "LICENSE"),
    licenceName: "OFL-BricolageGrotesque.txt",
  },
];

async function writeIfChanged(path, bytes) {
  try {
    const old = await readFile(path);
    if (Buffer.compare(old, Buffer.from(bytes)) === 0) return;
  } catch {
    // not written yet
  }
  await writeFile(path, bytes);
}

await mkdir(join(generated, "fonts"), { recursive: true });
await mkdir(join(generated, "public", "licenses"), { recursive: true });
for (const font of fonts) {
  const ttf = await wawoff2.decompress(await readFile(font.source));
  await writeIfChanged(join(generated, "fonts", font.ttf), ttf);
  await writeIfChanged(join(generated, "public", "licenses", font.licenceName), await readFile(font.licence));
}
await writeIfChanged(join(generated, "public", "palvatrenook.svg"), await readFile(join(uiDir, "src", "look", "palvatrenook.svg")));
