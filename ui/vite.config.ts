import { readFileSync } from "node:fs";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The product's version is the one CMake's project() declares: the CMake build
// passes it in, and a build or test run of the interface alone reads that line.
function appVersion(): string {
  if (process.env.PV_APP_VERSION) return process.env.PV_APP_VERSION;
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const declared = /project\(palvatrenook VERSION ([0-9]+\.[0-9]+\.[0-9]+)/.exec(cmake);
  if (!declared) throw new Error("../CMakeLists.txt declares no project version");
  return declared[1];
}

// The host embeds exactly the files this build writes, so the output is one
// script module, one stylesheet, the two fonts, the logo and the licences:
// no code splitting, no source maps, nothing inlined into data URLs.
export default defineConfig({
  base: "./",
  plugins: [react()],
  define: { __PV_APP_VERSION__: JSON.stringify(appVersion()) },
  publicDir: "generated/public",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 0,
    modulePreload: false,
    cssCodeSplit: false,
    reportCompressedSize: false,
    // One module by design (libphonenumber's full metadata is most of it), so
    // the bundler's hint to split a large chunk does not apply.
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/[name]-[hash].js",
        // The single stylesheet carries the entry's name, like the script.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    // the machine may be busy with other builds; these tests are quick when it is not
    testTimeout: 30000,
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
