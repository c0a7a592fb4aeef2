// Prints how this Node's WHATWG URL parser reads each input of url_inputs.json, as a JSON array
// of {input, ok, protocol, href}. The URL tests compare the host's own parser with it.
import { readFileSync } from 'node:fs';

const inputs = JSON.parse(readFileSync(new URL('./url_inputs.json', import.meta.url), 'utf8'));
const results = inputs.map((input) => {
  try {
    const url = new URL(input);
    return { input, ok: true, protocol: url.protocol, href: url.href };
  } catch {
    return { input, ok: false, protocol: null, href: null };
  }
});
process.stdout.write(JSON.stringify(results));
