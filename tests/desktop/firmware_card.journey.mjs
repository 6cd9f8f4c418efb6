// The firmware card as a user meets it: a shifter with older firmware is offered the embedded version in
// its General tab, the user presses Update, and the card follows the run to its end, or to its failure.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withProfile, SIM_APP, waitFor } from "./harness.mjs";

const UID = "5e6f708192a3b4c5d6e7f809";
const OFFER = "Version 0.6 is ready for this shifter. It takes about 10 seconds and keeps your settings.";
const RETRY = "Nothing is lost: plug the shifter back in and press Update again.";

const xpathText = (text) => `"${text}"`;

async function findButton(app, label) {
  const found = await app.command("POST", "/element", {
    using: "xpath",
    value: `//button[normalize-space()=${xpathText(label)}]`,
  });
  return Object.values(found)[0];
}

async function press(app, label) {
  const id = await waitFor(() => findButton(app, label), { what: `the button "${label}"`, timeout: 60000 });
  await app.command("POST", `/element/${id}/click`, {});
}

const cardText = (app) =>
  app.script(`return document.querySelector(".firmware-card")?.textContent ?? null;`);

// Opens the shifter's settings (the General tab comes first) once the unit has been found and read.
async function openShifterSettings(app) {
  await press(app, "Tune device");
  await waitFor(async () => (await cardText(app))?.includes(OFFER), { what: "the offer on the card", timeout: 60000 });
}

// Records every state the card passes through: its help line and the bar's announced value.
function recordCard(app) {
  return app.script(`
    window.__cardStates = [];
    const note = () => {
      const help = document.querySelector(".firmware-card .section-help")?.textContent ?? "";
      const bar = document.querySelector(".firmware-card [role=progressbar]");
      const state = { help, value: bar ? Number(bar.getAttribute("aria-valuenow")) : null };
      const last = window.__cardStates.at(-1);
      if (!last || last.help !== state.help || last.value !== state.value) window.__cardStates.push(state);
    };
    new MutationObserver(note).observe(document.body, {
      subtree: true, childList: true, characterData: true, attributes: true,
    });
    note();`);
}

const launch = (profile, units) => profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: units } });

test("a 0.5 shifter is updated to 0.6 from its card and comes back as the same unit", () =>
  withProfile(async (profile) => {
    const app = await launch(profile, `shifter-dorva:uid=${UID}:version=0.5`);
    await openShifterSettings(app);
    await recordCard(app);

    await press(app, "Update to 0.6");
    await waitFor(async () => (await cardText(app))?.includes("Updated to 0.6."), {
      what: "the card to report the update",
      timeout: 90000,
    });

    const states = await app.script("return window.__cardStates;");
    const writing = states
      .map((state) => /^Writing firmware… (\d+)% — keep the shifter plugged in\.$/.exec(state.help))
      .filter(Boolean)
      .map((match) => Number(match[1]));
    assert.ok(writing.length > 2, `writing was shown in steps: ${JSON.stringify(states)}`);
    assert.deepEqual(writing, [...writing].sort((a, b) => a - b), "the percentage only rises");
    assert.ok(writing.some((percent) => percent > 0 && percent < 100), `it rises through: ${writing}`);
    assert.equal(writing.at(-1), 100);
    const helps = [...new Set(states.map((state) => state.help))];
    assert.equal(helps[0], OFFER);
    assert.equal(helps[1], "Preparing… keep the shifter plugged in.");
    assert.ok(helps.includes("Restarting the shifter…"), JSON.stringify(helps));
    assert.equal(helps.at(-1), "Updated to 0.6.");
    assert.equal(await app.script("return document.querySelector('.firmware-card [role=alert]')"), null);
    assert.equal(await findButton(app, "Update to 0.6").catch(() => null), null, "no update is offered any more");

    // The same unit, by its USB serial number, is connected again and reports the new version.
    const listed = await app.invoke("list_serial_devices");
    const port = listed.value.find((device) => device.serialNumber === UID)?.portName;
    assert.ok(port, JSON.stringify(listed));
    const page = await app.script("return document.body.textContent");
    assert.ok(page.includes(`CONNECTED · ${port}`), `connected on ${port}`);
    assert.match(page, /Firmware\s*0\.6/);

    await app.close();
  }));

test("an updater that never appears ends in the failure with the retry help", () =>
  withProfile(async (profile) => {
    const app = await launch(profile, `shifter-dorva:uid=${UID}:version=0.5:nohid`);
    await openShifterSettings(app);

    await press(app, "Update to 0.6");
    await waitFor(async () => (await cardText(app))?.startsWith("Firmware updateWriting firmware… 0%"), {
      what: "the write to wait for the updater",
    });
    const alert = await waitFor(
      () => app.script("return document.querySelector('.firmware-card [role=alert]')?.textContent ?? null"),
      { what: "the failure on the card", timeout: 90000 },
    );
    assert.equal(
      alert,
      "The update did not finish: The unit did not appear in update mode. Unplug it, plug it back in and try again. " +
        RETRY,
    );
    // The offer stands, so the user can try again once the unit is back.
    assert.ok((await cardText(app)).includes(OFFER));
    assert.ok(await findButton(app, "Update to 0.6"));

    await app.close();
  }));
