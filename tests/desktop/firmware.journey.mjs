// A firmware update in the simulated executable: the page fetches its embedded image, puts the shifter
// into update mode over its serial port, flashes it while listening to the progress, and finds the
// shifter back on a serial port. A second shifter is present, so the page's own discovery connects
// neither and the journey owns the ports.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { withProfile, SIM_APP, waitFor, sleep } from "./harness.mjs";

const UID = "0a1b2c3d4e5f60718293a4b5";
const FIRMWARE = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "ui", "firmware");

async function shifterPort(app) {
  return waitFor(
    async () => {
      const listed = await app.invoke("list_serial_devices");
      return listed.ok && listed.value.find((device) => device.serialNumber === UID)?.portName;
    },
    { what: "the shifter's serial port" },
  );
}

// Reads the port as the page does, 45 ms after each read, until a line starts with `prefix`.
async function readLine(app, port, prefix) {
  return waitFor(
    async () => {
      const read = await app.invoke("read_serial_lines", { portName: port });
      assert.ok(read.ok, `reading ${port}: ${read.error}`);
      await sleep(45);
      return read.value.find((line) => line.startsWith(prefix));
    },
    { what: `a line starting with ${prefix}`, interval: 0 },
  );
}

test("the shifter takes the embedded image and comes back on a serial port", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: `shifter-dorva:uid=${UID},shifter-kessa` } });

    // The image under the tagged name the build gave it, fetched from the page's own origin.
    const path = `/assets/${(await readdir(join(process.env.QUORVEL_UI_DIST, "assets"))).find((name) =>
      /^shifter-dorva-[\w-]{8}\.bin$/.test(name),
    )}`;
    const fetched = await app.asyncScript(
      `const [path, done] = arguments;
       fetch(path)
         .then(async (response) => {
           window.__journeyImage = new Uint8Array(await response.arrayBuffer());
           done({ status: response.status, bytes: Array.from(window.__journeyImage) });
         })
         .catch((error) => done({ error: String(error) }));`,
      path,
    );
    assert.equal(fetched.error, undefined, fetched.error);
    assert.equal(fetched.status, 200, path);
    assert.deepEqual(Buffer.from(fetched.bytes), await readFile(join(FIRMWARE, "shifter-dorva.bin")));

    // Into update mode as the page does it: "U" over the serial port, then the port is let go.
    const port = await shifterPort(app);
    assert.deepEqual(await app.invoke("connect_serial", { portName: port }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("send_serial_command", { portName: port, command: "U" }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await app.invoke("disconnect_serial", { portName: port }), { ok: true, value: null });
    await waitFor(
      async () => {
        const listed = await app.invoke("list_serial_devices");
        return listed.ok && !listed.value.some((device) => device.serialNumber === UID);
      },
      { what: "the shifter to leave its serial port for its updater" },
    );

    // Subscribed before the call, so the first event is not missed; unsubscribed after it.
    const run = await app.asyncScript(`
      const done = arguments[arguments.length - 1];
      const internals = window.__QUORVEL_INTERNALS__;
      const events = [];
      const handler = internals.transformCallback((event) => events.push(event.payload), false);
      (async () => {
        const eventId = await internals.invoke("plugin:event|listen",
          { event: "firmware-progress", target: { kind: "Any" }, handler });
        const answer = await internals.invoke("flash_firmware", { image: Array.from(window.__journeyImage) })
          .then((value) => ({ ok: true, value: value === undefined ? null : value }),
                (error) => ({ ok: false, error }));
        // Events are delivered apart from the answer; give the last one a moment.
        for (let i = 0; i < 50 && answer.ok && events.at(-1)?.stage !== "restarting"; i++)
          await new Promise((resolve) => setTimeout(resolve, 100));
        internals.invoke("plugin:event|unlisten", { event: "firmware-progress", eventId });
        return { answer, events };
      })().then(done, (error) => done({ error: String(error) }));`);
    assert.equal(run.error, undefined, run.error);
    assert.deepEqual(run.answer, { ok: true, value: null });
    assert.deepEqual(run.events[0], { stage: "waiting", done: 0, total: 34 });
    assert.deepEqual(
      run.events.filter((event) => event.stage === "writing").map((event) => event.done),
      Array.from({ length: 34 }, (_, i) => i + 1),
    );
    assert.deepEqual(run.events.at(-1), { stage: "restarting", done: 34, total: 34 });

    // Back on a serial port under the same USB serial number, running the image's version.
    const back = await shifterPort(app);
    assert.deepEqual(await app.invoke("connect_serial", { portName: back }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("send_serial_command", { portName: back, command: "V" }), {
      ok: true,
      value: null,
    });
    const identity = await readLine(app, back, "V ");
    assert.match(identity, /^V QuorvelShifterDorva 0\.6 /);
    assert.ok(identity.includes(`uid=${UID}`), identity);

    await app.close();
  }));
