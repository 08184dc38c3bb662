// Reads a WhatsApp export with the npm package whatsapp-chat-parser, the
// peer of the engine's reader in android_benchmark.py, and prints how many
// messages it found.
//   node peer_whatsapp_chat_parser.mjs <folder it was installed into> <chat.txt>
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [folder, chat] = process.argv.slice(2);
const entry = join(folder, "node_modules", "whatsapp-chat-parser", "dist", "index.js");
const { parseString } = await import(pathToFileURL(entry).href);
const messages = parseString(readFileSync(chat, "utf8"), { parseAttachments: true });
process.stdout.write(`${messages.length}\n`);
