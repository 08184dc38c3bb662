// A loopback HTTPS server for the host's network tests. Each request is
// answered from the routes file (read afresh per request) and written to the
// request log, one JSON line per request:
//   routes: {"<path>": {"status": 200, "body": "...", "bodyFile": "...",
//            "headers": {...}, "delayMs": 0, "silent": false}}
// Usage: node https_test_server.js <key> <cert> <routes.json> <log.jsonl> <port-file>
"use strict";
const fs = require("fs");
const https = require("https");

const [keyPath, certPath, routesPath, logPath, portPath] = process.argv.slice(2);

const server = https.createServer(
  { key: fs.readFileSync(keyPath), cert: fs.readFileSync(certPath) },
  (req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks);
      const entry = {
        method: req.method,
        path: req.url,
        host: req.headers.host,
        headers: req.rawHeaders,
        body: body.toString("latin1"),
      };
      fs.appendFileSync(logPath, JSON.stringify(entry) + "\n");
      let routes = {};
      try {
        routes = JSON.parse(fs.readFileSync(routesPath, "utf8"));
      } catch (e) {}
      const route = routes[req.url] || { status: 404, body: "" };
      if (route.silent) return; // never answers
      const answer = () => {
        const headers = route.headers || {};
        res.writeHead(route.status, headers);
        if (route.bodyFile) {
          res.end(fs.readFileSync(route.bodyFile));
        } else {
          res.end(route.body || "");
        }
      };
      if (route.delayMs) setTimeout(answer, route.delayMs);
      else answer();
    });
  }
);
server.listen(0, "127.0.0.1", () => {
  fs.writeFileSync(portPath + ".tmp", String(server.address().port));
  fs.renameSync(portPath + ".tmp", portPath);
});
process.on("SIGTERM", () => process.exit(0));
