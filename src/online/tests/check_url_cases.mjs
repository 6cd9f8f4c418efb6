// Checks the URL table that the C++ parser is tested against with node's own URL: every case must
// get the same answer from both. Run by ctest: node check_url_cases.mjs url_cases.json
import { readFileSync } from "node:fs";

// The components as the table writes them; query and fragment are null when the address has no
// "?" or "#" at all, which node's search and hash ("" for both) cannot tell apart, so read them from href.
function components(url) {
  const href = url.href;
  const hashAt = href.indexOf("#");
  const beforeHash = hashAt < 0 ? href : href.slice(0, hashAt);
  const queryAt = beforeHash.indexOf("?");
  return {
    href,
    scheme: url.protocol.slice(0, -1),
    username: url.username,
    password: url.password,
    host: url.host === "" && !href.startsWith(`${url.protocol}//`) ? null : url.hostname,
    port: url.port === "" ? null : Number(url.port),
    pathname: url.pathname,
    query: queryAt < 0 ? null : beforeHash.slice(queryAt + 1),
    fragment: hashAt < 0 ? null : href.slice(hashAt + 1),
  };
}

function parse(input) {
  try {
    return components(new URL(input));
  } catch {
    return null;
  }
}

const cases = JSON.parse(readFileSync(process.argv[2], "utf8"));
let failures = 0;
for (const { input, expected } of cases) {
  const actual = parse(input);
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    failures += 1;
    console.error(`${JSON.stringify(input)}\n  table: ${JSON.stringify(expected)}\n  node:  ${JSON.stringify(actual)}`);
  }
}
console.log(`${cases.length - failures} of ${cases.length} cases agree with node's URL`);
process.exit(failures === 0 ? 0 : 1);
