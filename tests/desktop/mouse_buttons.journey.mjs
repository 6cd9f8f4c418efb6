// The middle and right mouse buttons in the real window, with real X input: clicks on the settings'
// check boxes change neither the box nor what it stands for, while a text field keeps its editing menu and
// the middle button's paste of the primary selection.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageOf, SIM_APP, settle, sleep, waitFor, withProfile } from "./harness.mjs";
import { BUTTON, click, ownSelection, pointAt, pressKey, quickClick, visibleWindows } from "./x11.mjs";

const RIGHT_CLICKS = 15;
const MIDDLE_CLICKS = 3;

// The check box of the switch row titled title, as a selector with an index.
async function switchBox(app, title) {
  const index = await waitFor(
    () =>
      app.script(
        `const boxes = [...document.querySelectorAll("label input[type=checkbox]")];
         const index = boxes.findIndex((b) => b.closest("label").textContent.includes(arguments[0]));
         return index < 0 ? null : String(index);`,
        title,
      ),
    { what: `the switch "${title}"` },
  );
  return ["label input[type=checkbox]", Number(index)];
}

// Clicks the box with the button again and again, held a little longer each time; answers how often it
// changed.
async function clickRepeatedly(app, [selector, index], button, times) {
  const checked = () => app.script("return document.querySelectorAll(arguments[0])[arguments[1]].checked", selector, index);
  const before = await checked();
  let changes = 0;
  for (let i = 0; i < times; i++) {
    await pointAt(app, selector, index);
    await click(button, 20 + (i % 5) * 40);
    await sleep(150);
    await settle(app);
    if ((await checked()) !== before) {
      changes++;
      // Put back with the first button, as the user would, so each click starts alike.
      await pointAt(app, selector, index);
      await click(BUTTON.left);
      await waitFor(async () => (await checked()) === before, { what: "the box put back", timeout: 10000 });
    }
  }
  return changes;
}

test("right- and middle-clicks on check boxes change nothing; a text field keeps its menu and paste", () =>
  withProfile(async (profile) => {
    const app = await profile.launch({ binary: SIM_APP, env: { QUORVEL_SIM_UNITS: "shifter-dorva" } });
    const page = pageOf(app);
    const faults = [];
    await page.until("the shifter connected and read", async () => (await page.text(".stage .button.primary")) === "Tune device");

    // Help & guides: the autostart switch, and the guides' search field.
    await page.click("Help & guides");
    const autostart = await switchBox(app, "Start with your computer");
    const enabled = () => app.invoke("plugin:autostart|is_enabled");
    const enabledBefore = await enabled();
    for (const [button, times] of [[BUTTON.right, RIGHT_CLICKS], [BUTTON.middle, MIDDLE_CLICKS]]) {
      const changes = await clickRepeatedly(app, autostart, button, times);
      if (changes) faults.push(`"Start with your computer": ${changes} of ${times} clicks of button ${button} changed the box`);
    }
    assert.deepEqual(await enabled(), enabledBefore, "start-up with the computer changed");

    // The search field: the editing menu opens on a right-click, and the middle button pastes.
    const search = ".guide-search input";
    // The menu is a window that was not there before the click (counting windows would also count a
    // window that went meanwhile). The engine opens it at the press; a quick click leaves it open, while
    // a release more than half a second later (a long press) closes it, so the press and the release go
    // to the X server together.
    const before = new Set(await visibleWindows());
    await pointAt(app, search);
    await quickClick(BUTTON.right);
    const menu = await waitFor(async () => (await visibleWindows()).find((id) => !before.has(id)), {
      what: "the text field's editing menu",
      timeout: 10000,
    });
    await pressKey("Escape");
    await waitFor(async () => !(await visibleWindows()).includes(menu), { what: "the menu closed", timeout: 10000 });
    const letGo = await ownSelection("primary", "clutch");
    await pointAt(app, search);
    await click(BUTTON.middle);
    await page.until("the primary selection pasted", async () => (await app.script(`return document.querySelector("${search}").value`)) === "clutch");
    letGo();

    // The shifter's General tab: "One gear at a time", with the save button telling of any change.
    await page.click("My garage");
    await page.click("Tune device", ".stage-caption");
    await waitFor(() => app.script("return document.querySelector('.save-button')?.disabled && !document.querySelector('.tab-content').disabled"), {
      what: "the shifter's settings read",
      timeout: 60000,
    });
    const gearLock = await switchBox(app, "One gear at a time");
    for (const [button, times] of [[BUTTON.right, RIGHT_CLICKS], [BUTTON.middle, MIDDLE_CLICKS]]) {
      const changes = await clickRepeatedly(app, gearLock, button, times);
      if (changes) faults.push(`"One gear at a time": ${changes} of ${times} clicks of button ${button} changed the box`);
    }
    await settle(app);
    assert.equal(await page.text(".save-button"), "Saved", "the shifter's settings changed");
    await app.close();

    for (const fault of faults) console.log(`# ${fault}`);
    assert.equal(faults.length, 0, `clicks of the middle or right button changed a check box (listed above)`);
  }));
