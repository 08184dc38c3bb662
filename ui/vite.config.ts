import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The host embeds exactly the files this build writes, so the output is one
// script module, one stylesheet, the two fonts, the logo and the licences:
// no code splitting, no source maps, nothing inlined into data URLs.
export default defineConfig({
  base: "./",
  plugins: [react()],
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
