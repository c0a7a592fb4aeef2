// A link whose label reads as a web address must not take the reader somewhere else: when
// the address it claims and the one it opens differ, the real one is shown beside it.

const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;
// A bare site name with an optional port and path, such as "docs.example.org/guide". Letters
// of any script count, so a look-alike host is caught (the parser turns it into punycode).
const BARE_ADDRESS = /^(?:[\p{L}\p{N}-]+\.)+\p{L}{2,}(?::\d+)?(?:[/?#]\S*)?$/u;

function parse(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

const bareHost = (host: string) => host.replace(/^www\./, '');

// `undefined` when the label is no address; `null` when it pretends to be one but doesn't parse.
function claimedAddress(label: string, target: URL): URL | null | undefined {
  const text = label.trim();
  if (SCHEME.test(text)) return parse(text);
  if (BARE_ADDRESS.test(text)) return parse(`${target.protocol}//${text}`);
  return undefined;
}

// How the target is shown: its host and what follows, never its user part, which is what
// "https://good.example@evil.example" hides behind.
export function shownTarget(href: string): string {
  const url = parse(href);
  if (!url) return href;
  const scheme = url.protocol === 'https:' ? '' : `${url.protocol}//`;
  const path = url.pathname === '/' ? '' : url.pathname;
  return `${scheme}${url.host}${path}${url.search}${url.hash}`;
}

// True when the label claims an address the link doesn't open. A label naming only a site
// (say "python.org") matches any page of that site, with or without "www.".
export function labelMisleads(label: string, href: string): boolean {
  const target = parse(href);
  if (!target) return true;
  const claimed = claimedAddress(label, target);
  if (claimed === undefined) return false;
  if (claimed === null) return true;
  if (claimed.href === target.href) return false;
  const onlySite =
    claimed.pathname === '/' && !claimed.search && !claimed.hash && !claimed.username && !claimed.password;
  return !(
    onlySite &&
    !target.username &&
    !target.password &&
    claimed.protocol === target.protocol &&
    claimed.port === target.port &&
    bareHost(claimed.hostname) === bareHost(target.hostname)
  );
}
