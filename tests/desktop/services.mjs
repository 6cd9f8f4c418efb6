// Local stand-ins for the online services: a scripted HTTPS server under a throwaway authority, and a
// D-Bus session with an unlocked keyring for the Secret Service.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { firstLine, startSessionBus } from "./harness.mjs";

const ONLINE_TESTS = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "src", "online", "tests");

/**
 * Serves `routes` (path → answers, one per request, the last repeated) over HTTPS on a free loopback
 * port, under an authority made in `root`. Every request is logged for `requests()`.
 */
export async function startHttps(root, routes) {
  const authority = join(root, "ca");
  assert.equal(spawnSync("/bin/sh", [join(ONLINE_TESTS, "make_test_authority.sh"), authority]).status, 0);
  await writeFile(join(root, "routes.json"), JSON.stringify(routes));
  const log = join(root, "requests.jsonl");
  const server = spawn("/usr/bin/python3", [
    join(ONLINE_TESTS, "https_server.py"),
    join(authority, "server.pem"),
    join(authority, "server.key"),
    join(root, "routes.json"),
    log,
  ], { stdio: ["ignore", "pipe", "inherit"] });
  const origin = `https://127.0.0.1:${await firstLine(server.stdout)}`;
  return {
    origin,
    caFile: join(authority, "ca.pem"),
    requests: async () =>
      (await readFile(log, "utf8").catch(() => ""))
        .split("\n")
        .filter(Boolean)
        .map((line) => JSON.parse(line)),
    stop: () => server.kill("SIGKILL"),
  };
}

/** A D-Bus session bus with an unlocked keyring on it; the keyring daemon leaves with its bus. */
export async function startKeyring(root) {
  const bus = await startSessionBus();
  const busAddress = bus.address;
  const keyringHome = join(root, "keyring");
  await mkdir(join(keyringHome, "data"), { recursive: true });
  const keyring = spawnSync("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--daemonize"], {
    input: "quorvel-test-password",
    env: { ...process.env, HOME: keyringHome, XDG_DATA_HOME: join(keyringHome, "data"), DBUS_SESSION_BUS_ADDRESS: busAddress },
  });
  assert.equal(keyring.status, 0, String(keyring.stderr));
  return { busAddress, stop: bus.stop };
}

/** The value of a logged request's header, by case-insensitive name. */
export const header = (request, name) =>
  request.headers.find(([key]) => key.toLowerCase() === name.toLowerCase())?.[1];

// The executable whose page asks a release service at a test address, and that address.
export const RELEASES_APP = process.env.QUORVEL_APP_SIM_RELEASES;
export const RELEASES_ORIGIN = process.env.QUORVEL_TEST_RELEASES_ORIGIN;
export const OFFERED_RELEASE = {
  version: "9.9.0",
  url: `${RELEASES_ORIGIN}/download/9.9.0`,
  notes: "Faster start.\nClearer gear use.",
  publishedAt: "2026-12-01",
};

/**
 * A release service under `root` that offers `release`: answers the server and the environment that maps
 * RELEASES_APP's test address to it.
 */
export async function offerRelease(root, release = OFFERED_RELEASE) {
  assert.ok(RELEASES_APP && RELEASES_ORIGIN, "QUORVEL_APP_SIM_RELEASES and QUORVEL_TEST_RELEASES_ORIGIN are set");
  const server = await startHttps(root, {
    "/api/releases/desktop": [{ status: 200, body: JSON.stringify(release), headers: { "Content-Type": "application/json" } }],
  });
  return { server, env: { QUORVEL_SIM_CA_FILE: server.caFile, QUORVEL_SIM_ORIGIN_MAP: `${RELEASES_ORIGIN}=${server.origin}` } };
}
