// Decrypts what our Web Push sender posted with http_ece, an aes128gcm implementation that shares
// nothing with ours, using only the browser's side of the subscription (its private key and auth
// secret), and compares the plaintext byte for byte with the payload it was meant to carry.
//
//   node decrypt.mjs FOLDER
//
// FOLDER holds JSON files, each an array of {"body", "private_key", "auth"} (unpadded base64url)
// and "expected" (the payload text). Exits 77 (a skip for CTest) when http_ece is not installed,
// unless TAVRO_REQUIRE_ECE=1 asks for a failure instead.
import { createECDH } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';

let ece;
try {
  ece = createRequire(import.meta.url)('http_ece');
} catch (e) {
  const hint = 'http_ece is not installed: run "npm ci" in tests/push/ece_check';
  if (process.env.TAVRO_REQUIRE_ECE === '1') {
    console.error(`${hint} (${e.message})`);
    process.exit(1);
  }
  console.log(`skipped: ${hint}`);
  process.exit(77);
}

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node decrypt.mjs FOLDER');
  process.exit(2);
}
const b64 = (text) => Buffer.from(text, 'base64url');
const failures = [];
let count = 0;
for (const file of readdirSync(folder).filter((f) => f.endsWith('.json')).sort()) {
  for (const [i, d] of JSON.parse(readFileSync(join(folder, file), 'utf8')).entries()) {
    const at = `${file} #${i + 1}`;
    count += 1;
    try {
      const browser = createECDH('prime256v1');
      browser.setPrivateKey(b64(d.private_key));
      const body = b64(d.body);
      // The header names the coding's fixed layout: a 65-byte key id, the sender's public point.
      if (body[20] !== 65 || body[21] !== 4) failures.push(`${at}: key id is not an uncompressed point`);
      const plain = ece.decrypt(body, { version: 'aes128gcm', privateKey: browser, authSecret: b64(d.auth) });
      const text = plain.toString('utf8');
      if (!plain.equals(Buffer.from(d.expected, 'utf8'))) {
        failures.push(`${at}: got ${JSON.stringify(text)}, want ${JSON.stringify(d.expected)}`);
      }
      const keys = Object.keys(JSON.parse(text));
      if (JSON.stringify(keys) !== JSON.stringify(['title', 'body', 'url', 'tag'])) {
        failures.push(`${at}: members ${JSON.stringify(keys)}`);
      }
    } catch (e) {
      failures.push(`${at}: ${e.message}`);
    }
  }
}
for (const f of failures) console.error(f);
console.log(`${count} push messages decrypted by http_ece`);
if (count === 0 || failures.length > 0) process.exit(1);
