// Online services from the page of the simulated executable: the update check fetches the release
// manifest from a local HTTPS server, and a device sign-in runs through the whole grant (begin,
// pending, token, session check, sign-out) with the access token kept in the Secret Service only.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, readdir, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { withProfile, SIM_APP } from "./harness.mjs";
import { header, startHttps, startKeyring } from "./services.mjs";

const TOKEN = "journey-token-7f3a9c";

const MANIFEST = { version: "0.4.0", url: "https://example.com/quorvel-0.4.0.msi", notes: "Faster." };
const GRANT = {
  device_code: "dev-journey",
  user_code: "QRVL-JRNY",
  verification_uri: "https://example.com/device",
  verification_uri_complete: "https://example.com/device?user_code=QRVL-JRNY",
  expires_in: 900,
  interval: 5,
};
const USER = { id: "u-1", name: "Ada", email: "ada@example.com", image: null };

// The scripted HTTPS server and a D-Bus session with an unlocked keyring.
async function startServices(root) {
  const routes = {
    "/api/releases/desktop": [{ status: 200, body: JSON.stringify(MANIFEST), headers: { "Content-Type": "application/json" } }],
    "/api/auth/device/code": [{ status: 200, body: JSON.stringify({ ...GRANT, extra: true }) }],
    "/api/auth/device/token": [
      { status: 400, body: JSON.stringify({ error: "authorization_pending" }) },
      { status: 200, body: JSON.stringify({ access_token: TOKEN, token_type: "Bearer", expires_in: 3600 }) },
    ],
    "/api/auth/get-session": [{ status: 200, body: JSON.stringify({ session: {}, user: { ...USER, role: "x" } }) }],
    "/api/auth/sign-out": [{ status: 200, body: "{}" }],
  };
  const https = await startHttps(root, routes);
  const keyring = await startKeyring(root);
  return {
    origin: https.origin,
    requests: https.requests,
    stop: () => {
      https.stop();
      keyring.stop();
    },
    env: { QUORVEL_SIM_CA_FILE: https.caFile, AUTH_URL: `${https.origin}/`, DBUS_SESSION_BUS_ADDRESS: keyring.busAddress },
  };
}

async function filesUnder(path) {
  const found = [];
  for (const entry of await readdir(path, { withFileTypes: true }).catch(() => [])) {
    const child = join(path, entry.name);
    if (entry.isDirectory()) found.push(...(await filesUnder(child)));
    else if (entry.isFile()) found.push(child);
  }
  return found;
}

test("update check and a whole device sign-in against local services", () =>
  withProfile(async (profile) => {
    const root = await mkdtemp(join(tmpdir(), "quorvel-online-journey-"));
    const services = await startServices(root);
    const answers = [];
    try {
      let app = await profile.launch({ binary: SIM_APP, env: services.env });
      const invoke = async (cmd, args) => {
        const answer = await app.invoke(cmd, args);
        answers.push(JSON.stringify(answer));
        return answer;
      };

      // The update check.
      assert.deepEqual(await invoke("fetch_update_manifest", { url: `${services.origin}/api/releases/desktop` }), {
        ok: true,
        value: MANIFEST,
      });
      assert.deepEqual(await invoke("fetch_update_manifest", { url: `http://127.0.0.1/api/releases/desktop` }), {
        ok: false,
        error: "The update address must be HTTPS.",
      });

      // The device grant.
      assert.deepEqual(await invoke("account_service"), { ok: true, value: services.origin });
      assert.deepEqual(await invoke("begin_device_authorization"), { ok: true, value: GRANT });
      const poll = { deviceCode: GRANT.device_code, retryAfterSeconds: GRANT.interval };
      assert.deepEqual(await invoke("poll_device_authorization", poll), {
        ok: true,
        value: { status: "pending", retryAfterSeconds: 5, message: null },
      });
      assert.deepEqual(await invoke("poll_device_authorization", poll), {
        ok: true,
        value: { status: "authorized", retryAfterSeconds: 5, message: null },
      });
      assert.deepEqual(await invoke("current_auth_session"), { ok: true, value: USER });

      // A new run finds the session in the vault.
      await app.close();
      app = await profile.launch({ binary: SIM_APP, env: services.env });
      assert.deepEqual(await invoke("current_auth_session"), { ok: true, value: USER });

      assert.deepEqual(await invoke("sign_out_desktop"), { ok: true, value: null });
      const before = (await services.requests()).length;
      assert.deepEqual(await invoke("current_auth_session"), { ok: true, value: null });
      assert.equal((await services.requests()).length, before, "no token left: the session check asks nobody");
      await app.close();

      const requests = await services.requests();
      assert.deepEqual(
        requests.map((r) => `${r.method} ${r.path}`),
        [
          "GET /api/releases/desktop",
          "POST /api/auth/device/code",
          "POST /api/auth/device/token",
          "POST /api/auth/device/token",
          "GET /api/auth/get-session",
          "GET /api/auth/get-session",
          "POST /api/auth/sign-out",
        ],
      );
      assert.equal(header(requests[0], "Cache-Control"), "no-cache");
      assert.deepEqual(JSON.parse(requests[2].body), {
        client_id: "quorvel-desktop",
        device_code: GRANT.device_code,
        grant_type: "urn:ietf:params:oauth:grant-type:device_code",
      });
      for (const request of requests.slice(4)) assert.equal(header(request, "Authorization"), `Bearer ${TOKEN}`);

      // The token never reached the page, and no file of the profile holds it.
      assert.ok(answers.every((answer) => !answer.includes(TOKEN)));
      // The web view's helper processes may still be renaming cache files; one that vanished holds nothing.
      const gone = (error) => {
        if (error.code === "ENOENT") return null;
        throw error;
      };
      for (const file of await filesUnder(profile.root)) {
        const info = await stat(file).catch(gone);
        if (!info || info.size > 50 * 1024 * 1024) continue;
        const content = await readFile(file).catch(gone);
        assert.ok(!content?.includes(TOKEN), `${file} holds the token`);
      }
    } finally {
      services.stop();
      await rm(root, { recursive: true, force: true });
    }
  }));
