// The screen states the layout walks visit, one list for both engines: the desktop window's walk
// (tests/desktop/layoutWalk.mjs) and the browser's (tests/browser/layoutWalk.mjs). A walk takes the states
// its setup can reach, in this order, and maps each step to its own way of driving the page.
//
// What a setup may offer:
//   units    a shifter and a handbrake, connected (the window's simulated units, the browser's fake host)
//   release  an update on offer, its dialog open when the page starts
//   game     a game that can be started (the window's simulated machine)
//   unplug   cables that can be pulled (the window's simulated units)
// A state, a step or a looked-for element with `needs` counts only where the setup offers it.
//
// Steps: { click, index } clicks the index-th element the selector finds; { do } is an action each walk
// performs its own way: "edit" (one shifter setting changed), "open-details" (every <details> of the page
// area opened, so that what they hold is measured), "start-game", "unplug" (both units' cables pulled).
// `shown`: what the walk waits for before it measures. `expect`: what the state must show, a fault if it
// does not. Everything is found by structure, not by text, so it reads the same in every language.

const RAIL = ".rail .rail-group .rail-button";
const STAGE_PILL_ONLINE = ".garage .stage-top .pill.online";

export const SCREEN_STATES = [
  { state: "update-dialog", needs: "release", shown: ["dialog.update-dialog[open]"] },
  {
    state: "garage",
    steps: [{ click: ".later-button", needs: "release" }],
    shown: [
      ".garage",
      { selector: STAGE_PILL_ONLINE, needs: "units" },
      { selector: ".lineup-card:nth-child(2) .status-dot.online", needs: "units" },
    ],
  },
  {
    state: "garage-handbrake",
    steps: [{ click: ".lineup-card", index: 1 }],
    shown: [".lineup-card.selected:nth-child(2)"],
    expect: [
      { selector: STAGE_PILL_ONLINE, needs: "units", what: "the stage's pill tells that the handbrake is connected" },
      // The side column is the shifter's: its mode shows while the shifter is connected, whichever stage.
      { selector: ".garage .mode-card .mode-strip button.active", needs: "units", what: "the side column shows the connected shifter's mode" },
    ],
  },
  {
    state: "device-shifter",
    steps: [{ click: ".lineup-card", index: 0 }, { click: ".stage-caption .button.primary" }],
    shown: [".general-grid", { selector: ".general-grid .firmware-card", needs: "units" }],
  },
  // One edit: the save cluster shows its unsaved chip; saved, the toast.
  { state: "device-shifter-unsaved", needs: "units", steps: [{ do: "edit" }], shown: [".unsaved-chip"] },
  { state: "device-shifter-saved", needs: "units", steps: [{ click: ".save-button" }], shown: [".toast"] },
  { state: "device-shifter-buttons", steps: [{ click: ".tab-strip .tab", index: 1 }], shown: [".tab-strip .tab.active:nth-child(2)"] },
  {
    state: "device-handbrake",
    steps: [{ click: ".subnav-button", index: 1 }],
    shown: [".calibration-grid", { selector: ".calibration-grid .travel-percent:not(:empty)", needs: "units" }],
  },
  { state: "device-handbrake-calibrating", needs: "units", steps: [{ click: ".calibration-actions .button" }], shown: [".pull-hint"] },
  {
    state: "device-handbrake-curve",
    steps: [{ click: ".calibration-actions .button.secondary", needs: "units" }, { click: ".tab-strip .tab", index: 1 }],
    shown: [".curve-grid"],
  },
  // The driving page as it opens, its details closed, then with them open.
  { state: "driving", steps: [{ click: RAIL, index: 1 }], shown: [".driving-page"] },
  { state: "driving-details", steps: [{ do: "open-details" }], shown: [".driving-page details[open]"] },
  { state: "driving-game", needs: "game", steps: [{ do: "start-game" }], shown: [".now-playing h2"] },
  // Both cables pulled: the garage of someone whose units are not plugged in, on the shifter's stage.
  {
    state: "garage-offline",
    needs: "unplug",
    steps: [{ do: "unplug" }, { click: RAIL, index: 0 }, { click: ".lineup-card", index: 0 }],
    shown: [
      ".lineup-card.selected:nth-child(1)",
      ".garage .stage-top .pill:not(.online)",
      ".lineup-card:nth-child(1) .status-dot:not(.online)",
      ".lineup-card:nth-child(2) .status-dot:not(.online)",
    ],
  },
  // With a diagnostics report made: its preview folded away unless the copy failed.
  {
    state: "support",
    steps: [{ click: ".rail-foot .rail-button" }, { click: ".diagnostics-card .button.primary" }],
    shown: [".support-page", ".report-preview"],
  },
  // Skipping the offered release lets the start-with-computer suggestion show.
  { state: "autostart-card", needs: "release", steps: [{ click: ".offer-actions .button.secondary" }], shown: [".autostart-card"] },
];

/**
 * The states a setup reaches, with what it does not offer left out: [{ state, steps, shown, expect }],
 * `shown` a list of selectors and `expect` a list of { selector, what }. `only` keeps the states named.
 */
export function statesFor(offers, { only } = {}) {
  const offered = (item) => typeof item === "string" || item.needs === undefined || offers.includes(item.needs);
  return SCREEN_STATES.filter((s) => offered(s) && (!only || only.includes(s.state))).map((s) => ({
    state: s.state,
    steps: (s.steps ?? []).filter(offered),
    shown: s.shown.filter(offered).map((item) => (typeof item === "string" ? item : item.selector)),
    expect: (s.expect ?? []).filter(offered).map(({ selector, what }) => ({ selector, what })),
  }));
}

// Run in the page: what a state must show and does not, each told by its reason.
export function missingInPage(expect) {
  const rendered = (element) => element.getClientRects().length > 0;
  return expect
    .filter(({ selector }) => ![...document.querySelectorAll(selector)].some(rendered))
    .map(({ what, selector }) => `${what} (nothing matches ${selector})`);
}
