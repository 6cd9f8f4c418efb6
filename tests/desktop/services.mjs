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
