// The shared layout checks (../common/layoutChecks.mjs) on small pages made to show one fault each: they
// measure what is drawn and only that, and they find the fault when it is drawn.
import { test } from "node:test";
import assert from "node:assert/strict";
import { layoutFaultsInPage, lookFaultsInPage } from "../common/layoutChecks.mjs";
import { withBrowser } from "./lib.mjs";

// A card holding a text box wider than itself, folded away or not.
const card = (inside) => `<section class="panel" style="width: 300px; padding: 10px">${inside}</section>`;
const WIDE = `<textarea style="display: block; width: 500px; box-sizing: border-box"></textarea>`;
// The input monitor's heading row, its state beside the heading or pushed under it.
const head = (width) =>
  `<section class="side-card" style="width: ${width}px"><div class="side-card-head" style="display: flex; flex-wrap: wrap">` +
  `<h3 style="margin: 0">Moniteur des entrées</h3><span class="small-label" style="white-space: nowrap">HORS LIGNE</span></div></section>`;

const CASES = [
  ["a closed details' content", card(`<details><summary>Show</summary>${WIDE}</details>`), []],
  ["content nested deeper in a closed details", card(`<details><summary>Show</summary><div><p>${WIDE}</p></div></details>`), []],
  ["what is not displayed", card(`<div style="display: none">${WIDE}</div>`), []],
  ["an open details' content", card(`<details open><summary>Show</summary>${WIDE}</details>`), [/^textarea leaves section\.panel .* by \d+ px$/]],
  ["a closed details in an open one", card(`<details open><summary>Show</summary><details><summary>More</summary>${WIDE}</details></details>`), []],
  ["a heading row with room", head(400), []],
  ["a heading row too narrow", head(160), [/"Moniteur des entrées" and "HORS LIGNE" stand one below the other/]],
];

test("the layout checks measure what is drawn, and find what is wrong in it", () =>
  withBrowser(async ({ open }) => {
    const page = await open();
    for (const [what, body, wanted] of CASES) {
      await page.setContent(`<!doctype html><body style="margin: 0; font: 13px sans-serif">${body}</body>`);
      const faults = [...(await page.evaluate(layoutFaultsInPage)), ...(await page.evaluate(lookFaultsInPage))];
      assert.equal(faults.length, wanted.length, `${what}: ${JSON.stringify(faults)}`);
      wanted.forEach((pattern, i) => assert.match(faults[i], pattern, what));
    }
  }));
