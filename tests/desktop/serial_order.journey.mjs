// A burst of calls from the page, none awaited before the next: the serial commands settle in the order
// they were made and each sees the state its predecessors left, while the other commands answer in between.
// Two shifters are present, so the page's own discovery connects neither.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withProfile, SIM_APP } from "./harness.mjs";

const BURST = `
  const [port, done] = arguments;
  const invoke = window.__QUORVEL_INTERNALS__.invoke;
  const serial = [
    ["connect_serial", { portName: port }],
    ["send_serial_command", { portName: port, command: "V" }],
    ...Array.from({ length: 12 }, () => ["read_serial_lines", { portName: port }]),
    ["disconnect_serial", { portName: port }],
    ["read_serial_lines", { portName: port }],
    ["send_serial_command", { portName: port, command: "V" }],
    ["connect_serial", { portName: port }],
    ["read_serial_lines", { portName: port }],
    ["disconnect_serial", { portName: port }],
  ];
  const settled = [];
  const results = [];
  const others = [];
  const calls = [];
  serial.forEach(([cmd, args], index) => {
    calls.push(invoke(cmd, args).then(
      (value) => { settled.push(index); results[index] = { ok: true, value }; },
      (error) => { settled.push(index); results[index] = { ok: false, error }; }));
    const [other, otherArgs] = index % 2
      ? ["plugin:autostart|is_enabled", {}]
      : ["running_games", { executables: ["acs.exe"] }];
    others.push(invoke(other, otherArgs).then(() => true, (error) => String(error)));
  });
  Promise.all([...calls, ...others])
    .then(async () => done({ settled, results, others: await Promise.all(others), count: serial.length }))
    .catch((error) => done(String(error)));`;

test("serial commands from a burst of mixed calls keep their order", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: "shifter-dorva,shifter-kessa" } });
    const listed = await app.invoke("list_serial_devices");
    assert.ok(listed.ok, listed.error);
    const port = listed.value.find((d) => d.product === "Quorvel Dorva").portName;
    for (let round = 0; round < 5; ++round) {
      const { settled, results, others, count } = await app.asyncScript(BURST, port);
      assert.deepEqual(settled, Array.from({ length: count }, (_, i) => i), `round ${round}`);
      assert.ok(others.every((answer) => answer === true), JSON.stringify(others));
      const notConnected = { ok: false, error: `${port} is not connected` };
      assert.deepEqual(results[0], { ok: true, value: null }, "connect");
      assert.deepEqual(results[1], { ok: true, value: null }, "send");
      for (let i = 2; i < 14; ++i) assert.ok(results[i].ok && Array.isArray(results[i].value), `read ${i}`);
      assert.deepEqual(results[14], { ok: true, value: null }, "disconnect");
      assert.deepEqual(results[15], notConnected, "read after disconnect");
      assert.deepEqual(results[16], notConnected, "send after disconnect");
      assert.deepEqual(results[17], { ok: true, value: null }, "connect again");
      assert.ok(results[18].ok, "read after connecting again");
      assert.deepEqual(results[19], { ok: true, value: null }, "last disconnect");
    }
    await app.close();
  }));
