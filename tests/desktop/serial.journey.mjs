// The serial commands from the page of the simulated executable: the simulated units are listed as the
// maker's USB ports next to a plain port, and a shifter answers "V" with its identity line over its
// pseudo-terminal. Two shifters are present, so the page's own discovery connects neither.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withProfile, SIM_APP, waitFor, sleep } from "./harness.mjs";

const UID = "5e1a0b2c3d4e5f6071829304";
const UNITS = `shifter-dorva:uid=${UID},shifter-kessa`;

test("the page lists the ports, connects the shifter, reads its identity and disconnects", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: UNITS } });

    const listed = await app.invoke("list_serial_devices");
    assert.ok(listed.ok, listed.error);
    assert.equal(listed.value.length, 3);
    const [dorva, kessa, plain] = listed.value;
    // Key order as the page receives it (the driver's own transfer does not keep it).
    const keys = await app.asyncScript(`
      const done = arguments[arguments.length - 1];
      window.__QUORVEL_INTERNALS__.invoke("list_serial_devices", {})
        .then((devices) => done(JSON.stringify(Object.keys(devices[0]))), (error) => done(String(error)));`);
    assert.equal(keys, JSON.stringify(["portName", "portType", "vid", "pid", "serialNumber", "manufacturer", "product"]));
    assert.equal(dorva.portType, "usb");
    assert.equal(dorva.manufacturer, "Quorvel");
    assert.equal(dorva.product, "Quorvel Dorva");
    assert.equal(dorva.serialNumber, UID);
    assert.equal(kessa.product, "Quorvel Kessa");
    assert.deepEqual(
      { ...plain, portName: "" },
      { portName: "", portType: "unknown", vid: null, pid: null, serialNumber: null, manufacturer: null, product: null },
    );

    const port = dorva.portName;
    assert.deepEqual(await app.invoke("connect_serial", { portName: port }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("connect_serial", { portName: port }), {
      ok: false,
      error: `Could not open ${port}: the port is already in use`,
    });
    assert.deepEqual(await app.invoke("send_serial_command", { portName: port, command: "V" }), {
      ok: true,
      value: null,
    });
    // Read as the page does, 45 ms after each read returns.
    const identity = await waitFor(
      async () => {
        const read = await app.invoke("read_serial_lines", { portName: port });
        assert.ok(read.ok, read.error);
        await sleep(45);
        return read.value.find((line) => line.startsWith("V "));
      },
      { what: "the identity line", interval: 0 },
    );
    assert.equal(
      identity,
      `V QuorvelShifterDorva 0.6 proto=1 model=shifter-dorva hw=v1 uid=${UID} ` +
        "inputs=12 layers=4 buttons=32 leds=2 fitted=3FF ledsfitted=2 updater=hid1 eeprom=0",
    );

    assert.deepEqual(await app.invoke("disconnect_serial", { portName: port }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("read_serial_lines", { portName: port }), {
      ok: false,
      error: `${port} is not connected`,
    });
    assert.deepEqual(await app.invoke("send_serial_command", { portName: port, command: "V\n" }), {
      ok: false,
      error: "A serial command must be one nonempty ASCII line of at most 256 bytes",
    });
    await app.close();
  }));
